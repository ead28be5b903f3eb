# The two data packet readers.
arb_fuzz_target(datapacket_binary platform_table)
arb_fuzz_target(datapacket_xml platform_table)
