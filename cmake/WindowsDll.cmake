# macpaint_stdcall_import_library(<target> <def-file>)
#
# Replaces the import library that the linker writes for a __stdcall DLL
# linked with --kill-at by one made with dlltool from the same definition.
# The linker's carries the killed names (_krnFileOpen), which a caller's
# __stdcall reference (_krnFileOpen@12) does not find; dlltool --kill-at
# keeps the decorated symbols for the caller's link and gives the import
# the undecorated name that the DLL exports.
function(macpaint_stdcall_import_library target def)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname $<TARGET_FILE_NAME:${target}>
            --output-lib $<TARGET_LINKER_FILE:${target}> --kill-at
    VERBATIM)
endfunction()
