#pragma once
// The 106 fields of the local bid table, for benchmarks that need a table
// of realistic width.

#include "platform/table/table.h"

#include <vector>

namespace arb::bench {

inline std::vector<arb::table::FieldDef> goodsStructure() {
    using arb::table::FieldType;
    struct Def {
        const char* name;
        FieldType type;
        int size;
    };
    static const Def defs[] = {
        {"GOODWIDTH", FieldType::Integer, 0},
        {"GOODLENGTH", FieldType::Integer, 0},
        {"GOODHEIGTH", FieldType::Integer, 0},
        {"DIAMETER", FieldType::WideString, 200},
        {"DIAMETER_STAT", FieldType::WideString, 200},
        {"ADD_GOOD", FieldType::Integer, 0},
        {"ADD_INFORMATION", FieldType::WideString, 4000},
        {"BASE_GOOD", FieldType::Boolean, 0},
        {"CODE_TNVED", FieldType::String, 20},
        {"CODE_VAL", FieldType::String, 3},
        {"COMBINED_SORT", FieldType::WideString, 1000},
        {"min_price", FieldType::Float, 0},
        {"CUR_ADD_INFORMATION", FieldType::WideString, 4000},
        {"CUR_DELIVERY_CONDITION", FieldType::WideString, 400},
        {"CUR_DELIVERY_PERIOD", FieldType::WideString, 300},
        {"CUR_PRICE", FieldType::Float, 0},
        {"CUR_USL_OPL", FieldType::WideString, 600},
        {"DATE_END", FieldType::String, 50},
        {"DATE_BEGIN", FieldType::String, 50},
        {"DELIVERY_CONDITION", FieldType::WideString, 400},
        {"DELIVERY_PERIOD", FieldType::WideString, 300},
        {"D_ON", FieldType::String, 100},
        {"D_OFF", FieldType::String, 50},
        {"ED_IZM", FieldType::String, 3},
        {"ID_GOOD", FieldType::Integer, 0},
        {"ID_NAPRAV", FieldType::Integer, 0},
        {"ID_SALER", FieldType::Integer, 0},
        {"ID_SECTION", FieldType::Integer, 0},
        {"ID_SESSION", FieldType::Integer, 0},
        {"ID_TRADER", FieldType::Integer, 0},
        {"ID_TYPE_MARKET", FieldType::Integer, 0},
        {"IS_ACTIVE", FieldType::Integer, 0},
        {"LOCATION", FieldType::WideString, 200},
        {"LOT_VALUE", FieldType::Float, 0},
        {"MARKA", FieldType::WideString, 50},
        {"NAME_CLIENT", FieldType::String, 20},
        {"NAME_GOOD", FieldType::WideString, 400},
        {"NUM_GOOD", FieldType::Integer, 0},
        {"NUM_LOT", FieldType::Integer, 0},
        {"OKSMT_MADE", FieldType::String, 100},
        {"PACKET", FieldType::WideString, 50},
        {"PRICE_ED_IZM", FieldType::String, 3},
        {"PRICE_STEP", FieldType::Float, 0},
        {"PRICE_WITH_ACT", FieldType::Integer, 0},
        {"PURPOSE_BUY_GOOD", FieldType::WideString, 100},
        {"REG_NUMBER", FieldType::WideString, 30},
        {"SIZE_GOOD", FieldType::WideString, 120},
        {"SORT", FieldType::WideString, 100},
        {"STANDART", FieldType::WideString, 100},
        {"START_PRICE", FieldType::Float, 0},
        {"THICKNESS", FieldType::String, 20},
        {"USL_OPL", FieldType::WideString, 600},
        {"WOOD", FieldType::WideString, 300},
        {"NAIM_HOZSECT", FieldType::WideString, 30},
        {"NAIM_VID_POLZ", FieldType::WideString, 30},
        {"my_Thickness", FieldType::WideString, 50},
        {"my_Width", FieldType::WideString, 30},
        {"my_Name_Naprav", FieldType::WideString, 20},
        {"my_Limit_Deviations", FieldType::WideString, 50},
        {"my_type_prepayment", FieldType::WideString, 300},
        {"my_prepayment", FieldType::WideString, 300},
        {"my_add_terms_payment", FieldType::WideString, 550},
        {"my_add_terms_delivery", FieldType::WideString, 300},
        {"my_bid_type", FieldType::Integer, 0},
        {"my_id_name_good", FieldType::Integer, 0},
        {"my_code_val_name_eng", FieldType::String, 20},
        {"my_ed_izm", FieldType::String, 20},
        {"my_price_with_act", FieldType::String, 20},
        {"ID_PASSABLE", FieldType::Integer, 0},
        {"my_ID_ADDIT", FieldType::Integer, 0},
        {"my_root_wood_lesoseka", FieldType::WideString, 50},
        {"my_root_wood_vid_polz", FieldType::WideString, 150},
        {"my_access_cut_area", FieldType::WideString, 100},
        {"default_start_price", FieldType::Float, 0},
        {"default_lot_value", FieldType::Float, 0},
        {"my_nds_val", FieldType::String, 20},
        {"ACT", FieldType::Float, 0},
        {"num_lot_update", FieldType::Integer, 0},
        {"my_id_payment", FieldType::Integer, 0},
        {"my_MaySetReady", FieldType::Integer, 0},
        {"SERTIFICATE", FieldType::String, 100},
        {"GOODS_ON_THE_TENDERS", FieldType::String, 10},
        {"name_nds", FieldType::String, 10},
        {"default_min_price", FieldType::Float, 0},
        {"long_term_deal", FieldType::Integer, 0},
        {"sum_nds", FieldType::String, 20},
        {"price_without_nds", FieldType::String, 20},
        {"price_with_nds", FieldType::String, 20},
        {"min_price_with_nds", FieldType::String, 20},
        {"precision", FieldType::Integer, 0},
        {"okrb", FieldType::String, 600},
        {"name_finance", FieldType::String, 100},
        {"delivery_place", FieldType::String, 300},
        {"stat_cutting", FieldType::String, 100},
        {"extract_distance", FieldType::String, 100},
        {"stat_range", FieldType::String, 100},
        {"lesnitchestvo", FieldType::String, 50},
        {"kvartal", FieldType::String, 50},
        {"vydel", FieldType::String, 50},
        {"stat_group", FieldType::Integer, 0},
        {"add_inf_exp_imp", FieldType::String, 4000},
        {"max_price", FieldType::Float, 0},
        {"firm_buyer", FieldType::String, 500},
        {"firm_client_subunit", FieldType::String, 500},
        {"is_address_deals", FieldType::Integer, 0},
        {"firm_client", FieldType::String, 500},
    };
    std::vector<arb::table::FieldDef> out;
    for (const Def& d : defs)
        out.emplace_back(QString::fromLatin1(d.name), d.type, d.size);
    return out;
}

} // namespace arb::bench
