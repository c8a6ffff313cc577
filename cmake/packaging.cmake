# The packages that `cpack` makes in a build folder: on Linux a Debian package of what the install
# rules install, and from a Windows build a zip of foldercsv.exe, the README and the licence.
set(CPACK_PACKAGE_NAME foldercsv)
set(CPACK_PACKAGE_VENDOR "foldercsv maintainers")
set(CPACK_PACKAGE_CONTACT "${FOLDERCSV_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines as a package's description wants them: each under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "foldercsv writes one table of a folder's items with every detail column that\n"
  "the desktop shell offers for it: name, size, type, dates and the rest. The\n"
  "table goes to standard output, in the user's character set, and to a new\n"
  "UTF-8 CSV file named after the folder.")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  # One folder holding the program, which needs nothing beside it, the README and the licence.
  install(TARGETS foldercsv RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
  install(FILES README.md LICENSE DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL portable)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME foldercsv-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME foldercsv-${PROJECT_VERSION}-win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The libraries the program links are found in the binary; the type descriptions are data.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # GLib, which the program loads by soname where its own reading of the MIME database and the
  # desktop's settings leaves a question, is invisible to shlibdeps: named here, of at least the
  # release whose rules the reading follows.
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" glib_release "${GIO_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info, libglib2.0-0 (>= ${glib_release})")
  # The libraries it loads on demand, by soname, are invisible to shlibdeps: recommended, since
  # their columns stay empty without them.
  if(FOLDERCSV_DEB_RECOMMENDS)
    list(JOIN FOLDERCSV_DEB_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
  endif()
endif()

include(CPack)
