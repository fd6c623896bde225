// The console program's JSON read back in its tests: a document that is no JSON, or a member
// that is missing, fails the test that asked for it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "plugins/json_parse.h"

namespace pvtest {

inline pv::json::Value ReadJson(const std::string& text) {
    const auto v = pv::json::Parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(pv::json::Value{});
}

inline const pv::json::Value& At(const pv::json::Value& v, std::string_view key) {
    static const pv::json::Value none;
    const pv::json::Value* m = pv::json::Get(v, key);
    EXPECT_NE(m, nullptr) << "no member " << key;
    return m ? *m : none;
}

}  // namespace pvtest
