// A test's name from its case's description: each byte that is no letter or
// digit becomes an underscore, as gtest wants of a name.
#pragma once
#include <cctype>
#include <gtest/gtest.h>
#include <string>

template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.Name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
