# cmake --install <build> --prefix <prefix>: the two executables in bin/ (the application
# installs its helper from beside itself), the resources in share/stillcast/ where the
# application looks for them relative to its own executable, a desktop entry and the icon.
include(GNUInstallDirs)

install(TARGETS stillcast CorvellHelper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/stillcast
    PATTERN "icons" EXCLUDE
    PATTERN "*.desktop" EXCLUDE)

install(FILES ${PROJECT_SOURCE_DIR}/resources/stillcast.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

foreach(size 48 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/stillcast-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME stillcast.png)
endforeach()
