# The SOAP answer reader and the inflate hook.
arb_fuzz_target(soap_answer platform_soap)
arb_fuzz_target(inflate platform_soap)
