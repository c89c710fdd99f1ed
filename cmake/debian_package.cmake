# `cpack -G DEB` in a build directory makes mki_VERSION_amd64.deb: the mki
# converter, the gdk-pixbuf loader, the MIME type and the thumbnailer entry,
# in Debian's places under /usr (the "desktop" install component).
#
# The package has no maintainer scripts: Debian's shared-mime-info and
# libgdk-pixbuf-2.0-0 declare file triggers on /usr/share/mime/packages and
# on the loaders folder, so dpkg has them rebuild the MIME database and the
# loaders cache whenever the package's files arrive or leave.
include(GNUInstallDirs)

set(MKI_PACKAGE_COMPONENT desktop)
set(MKI_PACKAGE_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/mki")

set(CPACK_PACKAGE_NAME mki)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "mki developers <mki@example.org>"
    CACHE STRING "The package's maintainer, as name <address>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MAKI v1 pictures on the Linux desktop")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "MAKI v1 is a 16-colour picture format of 640 by 400 pixels from PC-98
computers. This package makes such pictures open wherever GNOME and GTK
programs open pictures: a gdk-pixbuf loader (Eye of GNOME, file choosers),
the image/x-maki MIME type, and a thumbnailer for file managers. It also
holds mki, a command-line converter between MAKI v1 and PNG or BMP.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The MIME type and the loaders cache come alive through these packages'
# triggers; without shared-mime-info nothing would know image/x-maki.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info")

# A staged install (DESTDIR) tells the install scripts not to refresh the
# caches themselves: in a package that is the triggers' job.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};${MKI_PACKAGE_COMPONENT};/")

# Debian's documentation files: the licence and a changelog.
configure_file("${CMAKE_SOURCE_DIR}/packaging/deb/changelog.in"
               "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  COMMAND gzip -9nkf "${CMAKE_BINARY_DIR}/packaging/changelog"
  DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog")
add_custom_target(mki_package_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/deb/copyright"
              "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION "${MKI_PACKAGE_DOC_DIR}" COMPONENT ${MKI_PACKAGE_COMPONENT})

# The converter's manual page, made from its --help by help2man where that
# is installed: Debian wants one for every program in /usr/bin.
find_program(MKI_HELP2MAN help2man)
if(MKI_HELP2MAN AND TARGET mki AND NOT MKI_SANITIZE AND NOT MKI_FUZZ)
  set(mki_page "${CMAKE_BINARY_DIR}/packaging/mki.1")
  add_custom_command(
    OUTPUT "${mki_page}.gz"
    COMMAND "${MKI_HELP2MAN}" --no-info --name "show, decode and write MAKI v1 pictures"
            --output "${mki_page}" "$<TARGET_FILE:mki>"
    COMMAND gzip -9nf "${mki_page}"
    DEPENDS mki)
  add_custom_target(mki_manual_page ALL DEPENDS "${mki_page}.gz")
  install(FILES "${mki_page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
          COMPONENT ${MKI_PACKAGE_COMPONENT})
endif()

include(CPack)
