// Tests that are tables: each row is checked under a trace that names it ("case N", and the
// row's own `what` when it has one), so that a failure says which row it was.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace zqtest {

template <typename Row>
std::string caseName(std::size_t index, const Row& row) {
    std::string name = "case " + std::to_string(index);
    if constexpr (requires { row.what; }) name += std::string(": ") + row.what;
    return name;
}

template <typename Row, std::size_t N, typename Check>
void forEachCase(const Row (&rows)[N], Check check) {
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(caseName(i, rows[i]));
        check(rows[i]);
    }
}

}  // namespace zqtest
