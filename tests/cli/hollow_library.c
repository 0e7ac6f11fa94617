/* A shared object with none of the functions of the library it is named
   after. */
int hollow_library_placeholder;
