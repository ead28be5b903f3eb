#pragma once
// Every provider dataset of the data module with its provider on the
// exchange: ARB_DATASET(member, provider).

// Datasets that the data module's operations reopen.
#define ARB_OPERATION_DATASETS(ARB_DATASET)                                                        \
    ARB_DATASET(sessions_CDS, "sessions_OP")                                                       \
    ARB_DATASET(oqCountGoods_CDS, "oqCountGoods_OP")                                               \
    ARB_DATASET(frm_goods_CDS, "frm_goods_OP")                                                     \
    ARB_DATASET(oqSubGoods_CDS, "oqSubGoods_OP")                                                   \
    ARB_DATASET(full_goods_CDS, "full_goods_OP")                                                   \
    ARB_DATASET(standart_QVA_CDS, "standart_QVA_OP")                                               \
    ARB_DATASET(root_wood_using_CDS, "root_wood_using_OP")                                         \
    ARB_DATASET(get_kind_and_namegsh_CDS, "get_kind_and_namegsh_OP")                               \
    ARB_DATASET(get_nGoodANDstatGoodRootWood_CDS, "get_nGoodANDstatGoodRootWood_OP")               \
    ARB_DATASET(type_zajav_CDS, "type_zajav_OP")                                                   \
    ARB_DATASET(getMultiBaseData_CDS, "opGetMultiBaseData")                                        \
    ARB_DATASET(getFirmsCargoData_CDS, "opGetFirmsCargoData")                                      \
    ARB_DATASET(getFirmsCargo_CDS, "opGetFirmsCargo")                                              \
    ARB_DATASET(getQuarterData_CDS, "opGetDelivGraphic")                                           \
    ARB_DATASET(term_CDS, "term_OP")                                                               \
    ARB_DATASET(GetDelivMethod_CDS, "opGetDelivMethod")                                            \
    ARB_DATASET(client_power_CDS, "client_power_OP")                                               \
    ARB_DATASET(firm_branch_CDS, "firm_branch_OP")                                                 \
    ARB_DATASET(cdsSertificate, "opSetrificate")                                                   \
    ARB_DATASET(usl_opl_moment_CDS, "usl_opl_moment_OP")                                           \
    ARB_DATASET(usl_opl_delay_moment_CDS, "usl_opl_moment_OP")                                     \
    ARB_DATASET(get_usl_opl_db_CDS, "get_usl_opl_db_OP")                                           \
    ARB_DATASET(cdsOKRB, "opOKRB")                                                                 \
    ARB_DATASET(cdsFinanceProv, "opFinanceProv")                                                   \
    ARB_DATASET(deliv_cond_exp_CDS, "deliv_cond_export_OP")                                        \
    ARB_DATASET(deliv_place_exp_CDS, "deliv_place_export_OP")                                      \
    ARB_DATASET(deliv_spec_exp_CDS, "deliv_spec_export_OP")                                        \
    ARB_DATASET(stat_cutting_CDS, "stat_cutting_OP")                                               \
    ARB_DATASET(extract_distance_CDS, "extract_distance_OP")                                       \
    ARB_DATASET(stat_range_CDS, "stat_range_OP")                                                   \
    ARB_DATASET(get_electr_supply_CDS, "GET_ELECTR_SUPPLY_OP")                                     \
    ARB_DATASET(get_electr_hour_CDS, "get_electr_HOURLY_OP")                                       \
    ARB_DATASET(get_electr_sched_CDS, "get_electr_SCHEDULE_OP")                                    \
    ARB_DATASET(code_val_CDS, "code_val_OP")                                                       \
    ARB_DATASET(deliv_spec_expN_CDS, "deliv_spec_exportN_OP")                                      \
    ARB_DATASET(IsLengthInRange_CDS, "opIsLengthInRange")                                          \
    ARB_DATASET(IsNeedCtrlLumberExprt_CDS, "opIsNeedCtrlLumberExprt")                              \
    ARB_DATASET(long_CDS, "long_OP")                                                               \
    ARB_DATASET(getDeltaSize_CDS, "opGetDeltaSize")                                                \
    ARB_DATASET(GetBuyersContractorFirm_CDS, "opGetBuyersContractorFirm")                          \
    ARB_DATASET(GetClientBuyersContractorFirm_CDS, "opGetClientOfBuyersContractorFirm")            \
    ARB_DATASET(GetBuyersContractorBranch_CDS, "opGetBuyersContractorBranch")                      \
    ARB_DATASET(name_good_CDS, "name_good_OP")                                                     \
    ARB_DATASET(type_wood_CDS, "type_wood_OP")                                                     \
    ARB_DATASET(size_CDS, "size_OP")                                                               \
    ARB_DATASET(sort_CDS, "sort_OP")                                                               \
    ARB_DATASET(damp_CDS, "damp_OP")                                                               \
    ARB_DATASET(ed_izm_CDS, "ed_izm_OP")

// Datasets that other code opens directly with the parameters declared on
// them, and the deposit window's dataset.
#define ARB_DIRECT_DATASETS(ARB_DATASET)                                                           \
    ARB_DATASET(firm_name_CDS, "firm_name_OP")                                                     \
    ARB_DATASET(standart_vol_CDS, "standart_vol_OP")                                               \
    ARB_DATASET(packet_CDS, "packet_OP")                                                           \
    ARB_DATASET(dev_CDS, "dev_OP")                                                                 \
    ARB_DATASET(location_CDS, "location_OP")                                                       \
    ARB_DATASET(wide_CDS, "wide_OP")                                                               \
    ARB_DATASET(veneer_face_CDS, "veneer_face_OP")                                                 \
    ARB_DATASET(good_id_addit_CDS, "good_id_addit_OP")                                             \
    ARB_DATASET(veneer_emission_class_CDS, "veneer_emission_class_OP")                             \
    ARB_DATASET(hoz_section_CDS, "hoz_section_OP")                                                 \
    ARB_DATASET(reverse_name_good_CDS, "reverse_name_good_OP")                                     \
    ARB_DATASET(confirm_sess_stage_CDS, "confirm_sess_stage_OP")                                   \
    ARB_DATASET(root_wood_accessibility_CDS, "root_wood_accessibility_OP")                         \
    ARB_DATASET(delivery_cond_CDS, "delivery_cond_OP")                                             \
    ARB_DATASET(id_naprav_CDS, "id_naprav_OP")                                                     \
    ARB_DATASET(bid_type_CDS, "type_zajav_OP")                                                     \
    ARB_DATASET(nds_CDS, "nds_OP")                                                                 \
    ARB_DATASET(usl_opl_CDS, "usl_opl_OP")                                                         \
    ARB_DATASET(size_limit_CDS, "size_limit_OP")                                                   \
    ARB_DATASET(TempleteDataCDs, "TempleteDataOP")                                                 \
    ARB_DATASET(GetTradePlace_CDS, "GetTradePlace_OP")                                             \
    ARB_DATASET(VeneerKind_CDS, "VeneerKind_OP")                                                   \
    ARB_DATASET(Wres_CDS, "Wres_OP")                                                               \
    ARB_DATASET(Manufact_CDS, "Manufact_OP")                                                       \
    ARB_DATASET(PWeight_CDS, "PWeight_OP")                                                         \
    ARB_DATASET(PThickness_CDS, "PThickness_OP")                                                   \
    ARB_DATASET(PDensity_CDS, "PDensity_OP")                                                       \
    ARB_DATASET(PSmoothness_CDS, "PSmoothness_OP")                                                 \
    ARB_DATASET(PWhitness_CDS, "PWhitness_OP")                                                     \
    ARB_DATASET(POpacity_CDS, "POpacity_OP")                                                       \
    ARB_DATASET(PFormat_CDS, "PFormat_OP")                                                         \
    ARB_DATASET(cdsGetMaxTranfQuant, "opGetMaxTranfQuant")                                         \
    ARB_DATASET(cdsCtrlReadiness, "opCtrlReadiness")                                               \
    ARB_DATASET(cdsNsiLengthReady, "opNsiLengthReady")                                             \
    ARB_DATASET(cdsNsiNoComplexLot, "opNsiNoComplexLot")                                           \
    ARB_DATASET(cdsGoodsTenders, "opGoodsTenders")                                                 \
    ARB_DATASET(cdsGetClientToBrokerAgreements, "opGetClientToBrokerAgreements")                   \
    ARB_DATASET(cdsGetPassable, "opGetPassable")                                                   \
    ARB_DATASET(getTransport_CDS, "opGetTransport")                                                \
    ARB_DATASET(getHack_CDS, "opGetHack")                                                          \
    ARB_DATASET(usl_opl_volms_CDS, "usl_opl_volms_OP")                                             \
    ARB_DATASET(size_electr_CDS, "size_electr_OP")                                                 \
    ARB_DATASET(from_goods_CDS, "from_goods_OP")                                                   \
    ARB_DATASET(cdsDeliveryTerms, "odqDeliveryTerms")                                              \
    ARB_DATASET(DepositCDS, "opGetDepositInfo")
