# The Debian package that `make deb` builds with CPack. Its dependencies are
# what dpkg-shlibdeps finds in the binary, plus the platform plugins that
# libqt6gui6 only recommends but without which Qt cannot start.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tovrane authors <tovrane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for M3U playlists")
set(CPACK_PACKAGE_DESCRIPTION
"Tovrane is a small desktop editor for M3U playlists. Pick audio files or
drop them onto the list, type or change entries, reorder and remove them,
load a playlist and save it back.

It never changes a byte of an entry, and a save either writes the whole
new playlist or leaves the old file as it was.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-comment.cmake
  ${CMAKE_CURRENT_LIST_DIR}/clamp-times.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tovrane.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# fonts-symbola: the list shows a control byte inside an entry (an LF, a
# tab) as its control picture, and of the fonts Qt brings, none has those.
# fonts-noto-cjk: file names in Chinese, Japanese or Korean, which those
# fonts have no glyphs for either.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-symbola, fonts-noto-cjk")

include(CPack)
