// Test suites parameterised by code path: every path this machine can run, named for gtest.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cpu/code_path.h"

inline std::string CodePathParamName(const ::testing::TestParamInfo<CodePath>& info) {
    std::string name = CodePathName(info.param);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}
