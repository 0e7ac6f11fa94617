# Registering test executables so that the same CMake code serves the native
# build and the Windows cross build.
#
# Natively a GoogleTest executable is registered test by test
# (gtest_discover_tests), each name prefixed with the executable's, so that
# "ctest -R <executable>" selects the same tests on both builds. On the
# Windows build each executable is one ctest test that runs whole under the
# cross-compiling emulator (Wine): discovering its tests would mean running
# Wine at build time.

# macpaint_add_gtest(<target>)
#
# Registers an existing GoogleTest executable with ctest, as described above.
function(macpaint_add_gtest target)
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${target}.")
  endif()
endfunction()

# macpaint_add_module_test(<target> <source>...)
#
# Creates and registers a test executable that loads the filter module with
# testsupport::LoadedModule (tests/support/module_loader.h) and watches its
# kernel calls through the test kernel (tests/support/test_kernel.h). It
# links GTest::gtest_main, testkrn, module_loader and project_warnings; add
# further libraries with target_link_libraries as usual.
#
# Native build: the module is dlopen'ed by its path in the build tree; its
# dependency on libhostkrn.so.1 is met by the test kernel, which the executable
# has already loaded under that name.
#
# Windows build: the executable is written to MACPAINT_TEST_KERNEL_DIR,
# beside the test kernel's hostkrn.dll, and fltmacpaint.dll is copied there
# after the link. LoadLibrary("fltmacpaint.dll") then finds the module in the
# executable's folder and binds its ordinal imports to the test kernel, as
# the toolkit's loader binds them to its own kernel. The executable runs
# under Wine as one ctest test.
function(macpaint_add_module_test target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest_main project_warnings)
  macpaint_use_test_kernel(${target})
  macpaint_add_gtest(${target})
endfunction()
