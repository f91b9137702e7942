// Tests that are tables. The system's tests are parameterized tests (TEST_P), one test per row,
// so that a failure names its row and every row runs whatever the others do. A row with a
// `name` is called by it (letters, digits and underscores); one without by its place, "case0",
// "case1" ...:
//
//   INSTANTIATE_TEST_SUITE_P(Rows, SomeTest, ::testing::ValuesIn(kRows), zqtest::RowName{});
//
// A table that runs for both builds takes (build, row) pairs (BuildTable), named
// "build32_NAME":
//
//   INSTANTIATE_TEST_SUITE_P(Rows, SomeScenario,
//                            ::testing::Combine(::testing::Values(32, 16),
//                                               ::testing::ValuesIn(kRows)),
//                            zqtest::BuildRowName{});
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <tuple>

namespace zqtest {

struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        if constexpr (requires { info.param.name; }) {
            return std::string(info.param.name);
        } else {
            return "case" + std::to_string(info.index);
        }
    }
};

template <typename Row>
class BuildTable : public ::testing::WithParamInterface<std::tuple<int, Row>> {
  public:
    int buildParam() const { return std::get<0>(this->GetParam()); }
    const Row& rowParam() const { return std::get<1>(this->GetParam()); }
};

struct BuildRowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<int, Row>>& info) const {
        ::testing::TestParamInfo<Row> row(std::get<1>(info.param), info.index);
        return "build" + std::to_string(std::get<0>(info.param)) + "_" + RowName{}(row);
    }
};

}  // namespace zqtest
