# Run by CPack once the packages' files are in their staging folders: gives
# each package the copyright file (the licence in Debian's machine-readable
# form) and the changelog of a native package in its documents folder,
# compressed without a time stamp as Debian's are. The changelog's date
# honours SOURCE_DATE_EPOCH.

# The licence's text follows its title and copyright lines; in the copyright
# file it is indented by one space, and an empty line is " .".
file(STRINGS "${CPACK_MACPAINT_LICENSE_FILE}" lines)
set(holder "")
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder "${CMAKE_MATCH_1}")
  elseif(NOT holder STREQUAL "")
    if(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" text "${text}")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  if(package STREQUAL "")
    message(FATAL_ERROR "component ${component} names no package")
  endif()
  set(docdir "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_MACPAINT_DATADIR}/doc/${package}")
  file(MAKE_DIRECTORY "${docdir}")
  file(WRITE "${docdir}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holder}
License: Expat
${text}")
  file(WRITE "${docdir}/changelog"
"${package} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
  execute_process(COMMAND gzip -9 -n -f "${docdir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
