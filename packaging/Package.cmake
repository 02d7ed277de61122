# The Debian package: `cmake --build BUILD --target package` makes
# pixlette_<version>-<revision>_<arch>.deb from what `cmake --install` puts
# in place, plus the two files every Debian package carries in
# /usr/share/doc/pixlette. Configure a build for it with
# -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr (see the README).

set(PIXLETTE_HOMEPAGE "https://pixlette.org/")
set(PIXLETTE_MAINTAINER "Pixlette developers <developers@pixlette.org>")
# The Debian revision of this version's package: raise it for a new package
# of the same Pixlette version, with an entry in packaging/changelog.
set(PIXLETTE_DEBIAN_REVISION 1)

# The changelog and copyright go into the package only, not into a plain
# `cmake --install`, which is no Debian package; CPack installs them as a
# component of their own (see CPACK_INSTALL_CMAKE_PROJECTS).
set(debian_doc_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${debian_doc_dir}/changelog.Debian COPYONLY)
# gzip -n: no name or time stamp, so the same changelog gives the same bytes.
execute_process(
  COMMAND gzip -9nf ${debian_doc_dir}/changelog.Debian
  RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip of the Debian changelog failed: ${gzip_result}")
endif()
install(FILES ${debian_doc_dir}/changelog.Debian.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pixlette
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME pixlette
        COMPONENT debian EXCLUDE_FROM_ALL)

# A stripped program still holds the compiler's notes (.comment, .note),
# which nothing reads; a stripping install (CPack's, `cmake --install
# --strip`) takes them out too, as Debian's own packaging does. This runs
# after every folder's install rules.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program pixlette pixlette-batch pixlette-thumbnailer)
      set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${program}")
      if(EXISTS "${path}")
        execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note
                                "${path}" RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
          message(FATAL_ERROR "strip of ${path} failed: ${result}")
        endif()
      endif()
    endforeach()
  endif()
]] strip_notes @ONLY)
install(CODE "${strip_notes}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pixlette)
set(CPACK_PACKAGE_VENDOR "Pixlette developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "thumbnail maker for JPEG photographs")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGE_HOMEPAGE_URL ${PIXLETTE_HOMEPAGE})
set(CPACK_PACKAGE_CONTACT ${PIXLETTE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything the install rules put in place, then the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_DEBIAN_PACKAGE_RELEASE ${PIXLETTE_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PIXLETTE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PIXLETTE_HOMEPAGE})
# The libraries' packages come from what the programs link (dpkg-shlibdeps),
# which CPack adds to the packages named here: what the programs load at
# run time that no linked library names, and so dpkg-shlibdeps cannot see.
# That is this release's run group of tools/install-deps.sh (on Debian 13
# libheif's codec plugins; on both libjxl), each at least at the
# upstream version built with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/install-deps.sh --list run
  OUTPUT_VARIABLE run_packages
  RESULT_VARIABLE run_packages_result)
if(NOT run_packages_result EQUAL 0)
  message(FATAL_ERROR "tools/install-deps.sh --list run failed: ${run_packages_result}")
endif()
string(REGEX MATCHALL "[^\n]+" run_packages "${run_packages}")
set(run_depends)
foreach(run_package IN LISTS run_packages)
  execute_process(
    COMMAND dpkg-query -W -f=\${Version} ${run_package}
    OUTPUT_VARIABLE run_version
    RESULT_VARIABLE run_version_result
    ERROR_QUIET)
  # The upstream version: no epoch, no Debian revision.
  string(REGEX REPLACE "^[0-9]+:" "" run_version "${run_version}")
  string(REGEX REPLACE "-[^-]*$" "" run_version "${run_version}")
  if(run_version_result EQUAL 0 AND run_version)
    list(APPEND run_depends "${run_package} (>= ${run_version})")
  else()
    # tools/install-deps.sh installs it; the package test fails without it.
    message(WARNING "${run_package} is not installed: the package depends on it without a version")
    list(APPEND run_depends "${run_package}")
  endif()
endforeach()
list(JOIN run_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# What no linked library tells: the window's faces (IPAPGothic for its
# Japanese text, DejaVu Sans Mono for the version in the about box) and the
# opener of its HTML manual.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
