# Compares the dynamic symbols a library defines (nm -D --defined-only) with
# a list, one "name@@VERSION" a line; fails on any difference.
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" listed "${listed}")
list(FILTER listed EXCLUDE REGEX "^$|^LIBMACPAINT_1$")
list(SORT listed)
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
list(SORT expected)
if(NOT listed STREQUAL expected)
  set(added ${listed})
  list(REMOVE_ITEM added ${expected})
  set(removed ${expected})
  list(REMOVE_ITEM removed ${listed})
  message(FATAL_ERROR "libmacpaint's exports differ from ${EXPECTED}:\n"
    "  exported but not listed: ${added}\n  listed but not exported: ${removed}\n"
    "A removed or changed function needs a new soname; an added one, a line in the list.")
endif()
file(TOUCH ${STAMP})
