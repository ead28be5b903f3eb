# Process start to main window painted: Arbolant beside a bare Qt program
# that shows one empty window (the floor). The same program is the floor
# when started with --bare-window.
if(TARGET Arbolant)
  add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
  target_link_libraries(bench_startup PRIVATE Qt6::Widgets benchmark::benchmark)
  target_compile_definitions(bench_startup PRIVATE ARB_CLIENT_PATH="$<TARGET_FILE:Arbolant>")
  add_dependencies(bench_startup Arbolant)
  arb_warnings(bench_startup)
endif()
