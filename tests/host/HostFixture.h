// A stand-in host around the built plug-in for each test; the test fails if the plug-in leaves a suite
// acquired, a parameter checked out, or otherwise misuses the host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/interface/Host.h"
#include "standin/host/StandinHost.h"

namespace udn::test {

inline std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

class HostFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        const std::vector<std::string> problems = host.problems();
        EXPECT_TRUE(problems.empty()) << "the plug-in left the host in a bad state:" << joinLines(problems);
    }

    // Declares the controls so that parameter values can be set and checked out.
    void setUpParams() { ASSERT_EQ(host.command(PF_Cmd_PARAMS_SETUP), PF_Err_NONE); }

    standin::Host host{UDN_PLUGIN_PATH};
};

}  // namespace udn::test
