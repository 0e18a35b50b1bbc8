# The CMake options of a build that holds only the two programs: no tests,
# benchmarks or kit, so nothing beyond the build packages is needed.  Sourced
# by the run command and by the test command, which proves such a build works
# without the test packages.
run_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF -DOMBREL_KIT=OFF)
