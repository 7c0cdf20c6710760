# The Debian package of what the install rules put in place (scripts/package builds it). Its dependencies come from
# the libraries the installed binaries link, through dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME huetrim)
set(CPACK_PACKAGE_VENDOR "Huetrim developers")
set(CPACK_PACKAGE_CONTACT "${HUETRIM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "replace, isolate or outline the colours of a picture")
# Lines of the long description stay within 72 columns, as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION "Huetrim recolours raster pictures pixel by pixel. Load a BMP, GIF,
JPEG, PNG, WebP or TIFF file or import a picture from the clipboard, pick the
colour to replace and the replacing colour from the picture, set a
tolerance, and replace, isolate or outline that colour over the whole
picture. huetrim-batch does the same to many picture files from the
command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the binaries do not name: the window's fixed layout is measured in Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2 | fonts-liberation")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageStrip.cmake")
set(CPACK_HUETRIM_OBJCOPY "${CMAKE_OBJCOPY}")
# Control files with the permissions Debian asks for.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
