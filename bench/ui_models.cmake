# The goods tree model over 10,000 rows: building it, and appending with it attached.
add_executable(bench_ui_models ${CMAKE_CURRENT_LIST_DIR}/bench_ui_models.cpp)
target_link_libraries(bench_ui_models PRIVATE platform_ui benchmark::benchmark)
arb_warnings(bench_ui_models)
