# libFuzzer targets of the two data packet readers. The packet library is
# instrumented for coverage too, so the fuzzer sees inside the parsers.
set(ARB_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_compile_options(platform_table PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
foreach(kind binary xml)
  add_executable(fuzz_datapacket_${kind} ${CMAKE_CURRENT_LIST_DIR}/fuzz_datapacket_${kind}.cpp)
  target_link_libraries(fuzz_datapacket_${kind} PRIVATE platform_table)
  target_compile_options(fuzz_datapacket_${kind} PRIVATE ${ARB_FUZZ_FLAGS})
  target_link_options(fuzz_datapacket_${kind} PRIVATE ${ARB_FUZZ_FLAGS})
  arb_warnings(fuzz_datapacket_${kind})
endforeach()
