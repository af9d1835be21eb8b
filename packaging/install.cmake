# Installation rules and the Debian package (CPack), included by the top-level
# CMakeLists.txt.
#
#   cmake --install BUILD --prefix /usr     the program, its desktop entry,
#                                           icons and AppStream metainfo
#   bash scripts/package.sh                 build/package/vexalo-karaoke_*.deb

set(VEXALO_APP_ID "fr.vexalo.Karaoke")

include(GNUInstallDirs)

install(TARGETS vexalo-karaoke vexalo-publish
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  set(packaging_dir "${CMAKE_CURRENT_LIST_DIR}")
  install(FILES "${packaging_dir}/${VEXALO_APP_ID}.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES "${packaging_dir}/${VEXALO_APP_ID}.metainfo.xml"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # assets/icons/NN.png, drawn from the logo by packaging/make-icons.sh.
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/${size}.png"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${VEXALO_APP_ID}.png)
  endforeach()
  install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts/LICENSE-MaterialIcons.txt"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vexalo-karaoke)
endif()

# Debian package. Library dependencies come from dpkg-shlibdeps. What the
# program loads by name at run time is declared here: the QML modules that
# qml/ imports (QtQuick, QtQuick.Controls with its Material style,
# QtQuick.Layouts, QtQuick.Window) and those their qmldir files import in
# turn (QtQml, QtQml.WorkerScript, QtQuick.Templates), and Qt's platform
# plugins (xcb). Wayland sessions work through XWayland without qt6-wayland.
set(VEXALO_PACKAGE_MAINTAINER "Vexalo <contact@vexalo-karaoke.fr>" CACHE STRING
    "Maintainer field of the Debian package")

if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR "DEB")
endif()
set(CPACK_PACKAGE_NAME "vexalo-karaoke")
set(CPACK_PACKAGE_VENDOR "Vexalo")
set(CPACK_PACKAGE_CONTACT "${VEXALO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lecteur de karaoké en français")
set(CPACK_PACKAGE_DESCRIPTION
    "Vexalo Karaoke lit les vidéos karaoké du dossier Documents/VexaloKaraokeVideos
et le tient à jour depuis le serveur de contenu : tonalité, tempo, guide vocal,
file d'attente. Le paquet contient aussi vexalo-publish, l'outil qui ajoute des
paquets de vidéos au dossier d'un serveur de contenu.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmpv2: the player loads it when it first plays, so it is not among the
# libraries the program is linked to. The folder dialog (the music between
# singers) is Qt Quick's own where the desktop offers none: it lists
# folders through Qt.labs.folderlistmodel.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libmpv2, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
