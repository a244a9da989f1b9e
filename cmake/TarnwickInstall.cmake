# The public headers, the install rules, the CMake package, the pkg-config files and the Debian
# packages.
include(CMakePackageConfigHelpers)

set(TARNWICK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnwick CACHE PATH "The CMake package")
set(TARNWICK_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE PATH "The Python client's package")
# The man page and the shell completion of `tarnwick`, installed when the build made them.
# Where cli/CMakeLists.txt writes them (not cached: a cache kept from an older build would keep an old
# name).
set(TARNWICK_MAN_PAGE ${PROJECT_BINARY_DIR}/cli/tarnwick.1.gz)
set(TARNWICK_BASH_COMPLETION ${PROJECT_BINARY_DIR}/cli/tarnwick.bash-completion)

# The headers a host includes, written to ${TARNWICK_PUBLIC_INCLUDE_DIR}/tarnwick/ with their own
# includes of the project ("frame/X.h") turned into <tarnwick/frame/X.h>, so that the installed tree
# works without the source tree's include root and its folder names do not collide with a host's.
# The arguments name headers or globs relative to the project root; every project header that one of
# them includes is public too. Sets TARNWICK_PUBLIC_HEADERS (relative paths) in the caller's scope.
function(tarnwick_public_headers)
  set(_todo "")
  foreach(_entry IN LISTS ARGN)
    if(_entry MATCHES "[*?]")
      file(GLOB _found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${_entry})
      list(APPEND _todo ${_found})
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/${_entry})
      list(APPEND _todo ${_entry})
    else()
      message(FATAL_ERROR "public header ${_entry} does not exist: update the list in CMakeLists.txt")
    endif()
  endforeach()

  set(_headers "")
  while(_todo)
    list(POP_FRONT _todo _header)
    if(_header IN_LIST _headers)
      continue()
    endif()
    list(APPEND _headers ${_header})
    set(_source ${PROJECT_SOURCE_DIR}/${_header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_source})
    file(READ ${_source} _text)
    string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" _includes "${_text}")
    foreach(_include IN LISTS _includes)
      string(REGEX REPLACE ".*\"([^\"]+)\"" "\\1" _path "${_include}")
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${_path})
        message(FATAL_ERROR "${_header} includes \"${_path}\", which is not a path from the project root")
      endif()
      list(APPEND _todo ${_path})
    endforeach()
    string(REGEX REPLACE "#([ \t]*)include([ \t]*)\"([^\"]+)\"" "#\\1include\\2<tarnwick/\\3>" _text "${_text}")
    set(_target ${TARNWICK_PUBLIC_INCLUDE_DIR}/tarnwick/${_header})
    set(_old "")
    if(EXISTS ${_target})
      file(READ ${_target} _old)
    endif()
    if(NOT _old STREQUAL _text)
      file(WRITE ${_target} "${_text}")
    endif()
  endwhile()

  # A header that is no longer public (renamed, removed) leaves the tree.
  file(GLOB_RECURSE _written RELATIVE ${TARNWICK_PUBLIC_INCLUDE_DIR}/tarnwick ${TARNWICK_PUBLIC_INCLUDE_DIR}/tarnwick/*)
  foreach(_file IN LISTS _written)
    if(NOT _file IN_LIST _headers)
      file(REMOVE ${TARNWICK_PUBLIC_INCLUDE_DIR}/tarnwick/${_file})
    endif()
  endforeach()
  list(SORT _headers)
  set(TARNWICK_PUBLIC_HEADERS "${_headers}" PARENT_SCOPE)
endfunction()

# A path relative to from, for files that find each other after the whole tree was moved.
function(_tarnwick_relative from to out)
  file(RELATIVE_PATH _path /${from} /${to})
  if(_path STREQUAL "")
    set(_path .)
  endif()
  set(${out} "${_path}" PARENT_SCOPE)
endfunction()

function(tarnwick_install)
  # Components: runtime (the libraries, the program, the automation server, the docs), dev (headers,
  # static library, CMake package, pkg-config files, the unversioned library links) and python.
  install(TARGETS tarnwick tarnwick_client EXPORT TarnwickTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(TARGETS tarnwick_static EXPORT TarnwickTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(TARGETS tarnwick_server LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
  install(TARGETS tarnwick_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(DIRECTORY ${TARNWICK_PUBLIC_INCLUDE_DIR}/tarnwick DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  # Checked when installing, not when configuring: the build writes them. (install(FILES OPTIONAL) would
  # leave their folders behind, empty, when they are missing.)
  install(CODE "
    if(EXISTS \"${TARNWICK_MAN_PAGE}\")
      file(INSTALL \"${TARNWICK_MAN_PAGE}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
    endif()
    if(EXISTS \"${TARNWICK_BASH_COMPLETION}\")
      file(INSTALL \"${TARNWICK_BASH_COMPLETION}\" RENAME tarnwick
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions\")
    endif()" COMPONENT runtime)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
  # Each Debian package's copyright and changelog, in its own share/doc folder (the runtime package's is
  # the docs' own).
  set(TARNWICK_PACKAGE_CONTACT "Tarnwick maintainers <maintainers@tarnwick.example>" CACHE STRING
      "The packages' maintainer, as Debian's Maintainer field writes it")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog RESULT_VARIABLE _gzip)
  if(NOT _gzip EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${PROJECT_BINARY_DIR}/debian/changelog")
  endif()
  # One package holds the three libraries of one release (docs/decisions.md), not one package per SONAME.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/templates/lintian-overrides RENAME tarnwick
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT runtime)
  foreach(_package IN ITEMS "runtime;tarnwick" "dev;tarnwick-dev" "python;python3-tarnwick")
    list(GET _package 0 _component)
    list(GET _package 1 _name)
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_name} COMPONENT ${_component})
  endforeach()

  # The CMake package.
  set(_find_dependencies "")
  set(_dev_depends "")
  foreach(_dependency IN LISTS TARNWICK_COMPONENT_DEPENDENCIES)
    _tarnwick_dependency(${_dependency} _package _dev)
    if(_package AND NOT _find_dependencies MATCHES "find_dependency\\(${_package}\\)")
      string(APPEND _find_dependencies "find_dependency(${_package})\n")
    endif()
    if(_dev)
      list(APPEND _dev_depends ${_dev})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _dev_depends)
  set(TARNWICK_FIND_DEPENDENCIES "${_find_dependencies}")
  install(EXPORT TarnwickTargets NAMESPACE Tarnwick:: DESTINATION ${TARNWICK_INSTALL_CMAKEDIR} COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/TarnwickConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake
                                INSTALL_DESTINATION ${TARNWICK_INSTALL_CMAKEDIR} PATH_VARS CMAKE_INSTALL_LIBDIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake ${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake
          DESTINATION ${TARNWICK_INSTALL_CMAKEDIR} COMPONENT dev)

  # pkg-config: the prefix is found from the file's own place, so that a moved tree still works.
  set(_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  _tarnwick_relative(${_pcdir} "" _up)
  set(TARNWICK_PC_PREFIX "\${pcfiledir}/${_up}")
  string(REGEX REPLACE "/\\.$" "" TARNWICK_PC_PREFIX "${TARNWICK_PC_PREFIX}")
  set(_requires "")
  foreach(_dependency IN LISTS TARNWICK_COMPONENT_DEPENDENCIES)
    if(_dependency STREQUAL "SQLite::SQLite3")
      list(APPEND _requires sqlite3)
    elseif(_dependency MATCHES "^(pugixml|fmt|spdlog)::")
      list(APPEND _requires ${CMAKE_MATCH_1})
    elseif(_dependency STREQUAL "PostgreSQL::PostgreSQL")
      list(APPEND _requires libpq)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _requires)
  string(REPLACE ";" ", " TARNWICK_PC_REQUIRES_PRIVATE "${_requires}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/tarnwick.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tarnwick.pc @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/tarnwick-client.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/tarnwick-client.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tarnwick.pc ${PROJECT_BINARY_DIR}/pkgconfig/tarnwick-client.pc
          DESTINATION ${_pcdir} COMPONENT dev)

  # The Python client, with the place of the client library and the automation server relative to it.
  _tarnwick_relative(${TARNWICK_INSTALL_PYTHONDIR}/tarnwick ${CMAKE_INSTALL_LIBDIR} TARNWICK_PYTHON_LIBDIR)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/_installed.py.in ${PROJECT_BINARY_DIR}/python/_installed.py @ONLY)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tarnwick DESTINATION ${TARNWICK_INSTALL_PYTHONDIR}
          COMPONENT python PATTERN "__pycache__" EXCLUDE)
  install(FILES ${PROJECT_BINARY_DIR}/python/_installed.py DESTINATION ${TARNWICK_INSTALL_PYTHONDIR}/tarnwick
          COMPONENT python)

  # The Debian packages: tarnwick (what runs), tarnwick-dev (what builds against it), python3-tarnwick.
  set(CPACK_PACKAGE_NAME tarnwick)
  set(CPACK_PACKAGE_VENDOR "Tarnwick")
  set(CPACK_PACKAGE_CONTACT "${TARNWICK_PACKAGE_CONTACT}")
  # Each package's description is its own: the first line the synopsis, then the long description (no
  # CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put before every one).
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime dev python)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # shlibs for the three libraries (a host's package depends on tarnwick >= this version), and the
  # ldconfig trigger that makes their SONAME links known once the package is unpacked.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/templates/triggers)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tarnwick)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
      "settlement engine of an ERP outsourcing module\nlibtarnwick, the automation server, its C client library and the tarnwick\nprogram.")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME tarnwick-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  string(REPLACE ";" ", " _dev_depends "${_dev_depends}")
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "tarnwick (= ${PROJECT_VERSION})")
  if(_dev_depends)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "tarnwick (= ${PROJECT_VERSION}), ${_dev_depends}")
  endif()
  set(CPACK_DEBIAN_DEV_DESCRIPTION
      "settlement engine of an ERP outsourcing module - development files\nHeaders, the static library, the CMake package and the pkg-config files.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tarnwick)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "tarnwick (= ${PROJECT_VERSION}), python3, python3-cffi")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "settlement engine of an ERP outsourcing module - Python client\nCreates the automation server's objects by program identifier and calls them\nby name.")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${CPACK_DEBIAN_RUNTIME_DESCRIPTION}")
  include(CPack)
endfunction()
