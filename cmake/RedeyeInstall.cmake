# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Install rules: the shared library with its SOVERSION links, the public header,
# a CMake package (RedeyeRemove::redeye_remove), a pkg-config file, the default
# calibration and the tool.
include(CMakePackageConfigHelpers)

set(REDEYE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/RedeyeRemove)
set(REDEYE_INSTALL_CALIBRATION ${CMAKE_INSTALL_DATADIR}/redeye_remove/redeye_calib_default.xml)

install(TARGETS redeye_remove EXPORT RedeyeRemoveTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/interface/redeye_remove.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${REDEYE_DEFAULT_CALIBRATION} DESTINATION ${CMAKE_INSTALL_DATADIR}/redeye_remove)

install(EXPORT RedeyeRemoveTargets NAMESPACE RedeyeRemove:: DESTINATION ${REDEYE_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RedeyeRemoveConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RedeyeRemoveConfig.cmake
  INSTALL_DESTINATION ${REDEYE_INSTALL_CMAKEDIR}
  PATH_VARS REDEYE_INSTALL_CALIBRATION)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RedeyeRemoveConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RedeyeRemoveConfig.cmake ${PROJECT_BINARY_DIR}/RedeyeRemoveConfigVersion.cmake
  DESTINATION ${REDEYE_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the .pc file, so an install under any prefix
# (cmake --install --prefix) finds itself.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(REDEYE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH REDEYE_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" REDEYE_PC_UP "${REDEYE_PC_UP}")
  set(REDEYE_PC_PREFIX "\${pcfiledir}/${REDEYE_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(REDEYE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(REDEYE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/redeye_remove.pc.in ${PROJECT_BINARY_DIR}/redeye_remove.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/redeye_remove.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The installed tree works for a consumer outside the project.
if(REDEYE_BUILD_TESTS)
  add_test(NAME install_consumer
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/run_install_test.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_BINARY_DIR}/install_test ${PROJECT_SOURCE_DIR}/tests/install/consumer ${CMAKE_INSTALL_LIBDIR}
            ${CMAKE_COMMAND} ${CMAKE_C_COMPILER} "$<$<BOOL:${REDEYE_SANITIZE}>:-fsanitize=address,undefined>")
  list(JOIN REDEYE_TEST_EMULATOR " " REDEYE_TEST_EMULATOR_WORDS)
  set_tests_properties(install_consumer PROPERTIES ENVIRONMENT
    "REDEYE_EXPECT_TOOL=$<BOOL:${REDEYE_BUILD_TOOLS}>;REDEYE_TEST_EMULATOR=${REDEYE_TEST_EMULATOR_WORDS}")
endif()
