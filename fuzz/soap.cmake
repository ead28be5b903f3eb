# libFuzzer targets of the SOAP answer reader and the inflate hook. The SOAP
# library is instrumented for coverage too.
set(ARB_SOAP_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_compile_options(platform_soap PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
foreach(name soap_answer inflate)
  add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
  target_link_libraries(fuzz_${name} PRIVATE platform_soap)
  target_compile_options(fuzz_${name} PRIVATE ${ARB_SOAP_FUZZ_FLAGS})
  target_link_options(fuzz_${name} PRIVATE ${ARB_SOAP_FUZZ_FLAGS})
  arb_warnings(fuzz_${name})
endforeach()
