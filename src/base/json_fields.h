#pragma once

#include <nlohmann/json.hpp>

// KAVRO_ORDERED_JSON_FIELDS(Type, member, ...) defines, in the namespace where it stands,
//   nlohmann::ordered_json to_json(const Type&)          the form the code calls, and
//   void to_json(nlohmann::ordered_json&, const Type&)   the hook nlohmann finds for a record
//                                                        nested in another one or in a list,
// writing one key per member, named as the member, in the order given (the declaration order).
// nlohmann's own NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE (3.11.2, as Debian ships it) writes only
// nlohmann::json, whose keys come out sorted; every record here keeps its order, so the macro
// is rebuilt on the same pieces for ordered_json. A record whose JSON differs from its member
// list (rounding, nulls for empty optionals, renamed or computed keys) keeps a hand-written
// to_json. Use it in a .cpp, so that only the files that write JSON include the full header.
#define KAVRO_ORDERED_JSON_FIELDS(Type, ...)                                                                           \
    void to_json(nlohmann::ordered_json& nlohmann_json_j, const Type& nlohmann_json_t)                                 \
    {                                                                                                                  \
        nlohmann_json_j = nlohmann::ordered_json::object();                                                            \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                                       \
    }                                                                                                                  \
    nlohmann::ordered_json to_json(const Type& nlohmann_json_t)                                                        \
    {                                                                                                                  \
        nlohmann::ordered_json nlohmann_json_j;                                                                        \
        to_json(nlohmann_json_j, nlohmann_json_t);                                                                     \
        return nlohmann_json_j;                                                                                        \
    }
