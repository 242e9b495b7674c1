# The Debian package that scripts/package makes with CPack (build/package/qicheng_<version>~deb<release>_<arch>.deb).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qicheng)
set(CPACK_PACKAGE_VENDOR "栖橙")
# The project owns no web site and no mail domain: the contact names it under the reserved
# domain .invalid, which never reaches anybody, rather than an address somebody else may own.
set(CPACK_PACKAGE_CONTACT "栖橙 developers <qicheng@maintainer.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A package depends on the library names of the release it was built on, and Debian 13 renamed
# many of them (libcurl4t64, libqt6core6t64): each release gets its own package, its version
# and file name carrying the release (qicheng_1.0.0~deb13_amd64.deb). The tilde sorts it before
# a plain 1.0.0, and the 13 package after the 12 one, so upgrading the system upgrades it too.
cmake_host_system_information(RESULT QICHENG_OS_ID QUERY DISTRIB_ID)
cmake_host_system_information(RESULT QICHENG_OS_VERSION QUERY DISTRIB_VERSION_ID)
if(QICHENG_OS_ID STREQUAL "debian" AND QICHENG_OS_VERSION MATCHES "^[0-9]+$")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}~deb${QICHENG_OS_VERSION}")
elseif(QICHENG_OS_ID MATCHES "^[a-z0-9]+$" AND QICHENG_OS_VERSION MATCHES "^[0-9][0-9.]*$")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}~${QICHENG_OS_ID}${QICHENG_OS_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "refresh listings on 搜房网 on an agent's timetable")
# CPack puts the summary first; this is the long description after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "栖橙 is a desktop tool for estate agents who publish listings in the agent
back office of the listing site 搜房网, which orders an agent's listings by
how recently each was refreshed. It keeps the agent's refresh plans (listing
IDs, times of the day, every listing at every time or a few in turn) and
sends the site's refresh request at each time, with the sign-in of the
agent's own session in the program's embedded browser. It logs every refresh
and counts the day's successes, in total and per plan.")

# The libraries it links are found by dpkg-shlibdeps; these it needs without linking them:
# the embedded browser's own process, OpenCC's conversion tables and the CJK font the windows
# use. The X11 platform plugin comes with libqt6gui6, which shlibdeps finds; the Wayland one
# is recommended for sessions without X11.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, libopencc-data, fonts-wqy-microhei")
# Apprise carries alerts to services beyond the built-in channels; its channel is offered only
# where the command is found. The certificates let the group robots' HTTPS be checked.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, systemd, apprise, ca-certificates")

include(CPack)
