# The crypto service's answer readers.
arb_fuzz_target(crypto_answer access)
