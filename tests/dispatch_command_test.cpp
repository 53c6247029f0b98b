/*
 * Calls dispatch_command directly with the greet command and with names it does not know, and
 * checks the three possible results. A known command with a usable name answers ok with the
 * greeting; a known command with bad arguments answers not ok with an error text; an unknown name
 * gives an empty optional. The first two run as parameterized tests over tables of cases, so a new
 * input only needs a new row.
 */
#include "src/dispatch_command.hpp"

#include <gtest/gtest.h>

namespace paldrix {
namespace {

using nlohmann::json;

// The greeting is the name followed directly by this tail, so the tail has to bring the first
// exclamation mark and the space after it.
TEST(GreetingTail, IsThirtyTwoCharactersOpenedAndClosedByExclamationMarks) {
    EXPECT_EQ(kGreetingTail.size(), 32u);
    EXPECT_EQ(kGreetingTail.substr(0, 2), "! ");
    EXPECT_EQ(kGreetingTail.back(), '!');
}

struct GreetCase {
    const char* name;
    json arguments;
    std::string answer;  // the greeted name
};

// GoogleTest finds this overload by argument type and prints the arguments as JSON in a failure.
void PrintTo(const GreetCase& sample, std::ostream* stream) { *stream << sample.arguments.dump(); }

class GreetAnswers : public testing::TestWithParam<GreetCase> {};

TEST_P(GreetAnswers, ResolveWithTheNameUnchanged) {
    const auto answer = dispatch_command("greet", GetParam().arguments);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ok);
    // The expected value is a JSON string compared in its unescaped form, so quotes, backslashes
    // and line breaks in the name must arrive as they were, neither escaped nor trimmed.
    EXPECT_EQ(answer->value, json("Hello, " + GetParam().answer + std::string(kGreetingTail)));
}

INSTANTIATE_TEST_SUITE_P(Names, GreetAnswers,
                         testing::Values(GreetCase{"Plain", {{"name", "World"}}, "World"},
                                         GreetCase{"Empty", {{"name", ""}}, ""},
                                         GreetCase{"OtherKeysIgnored", {{"name", "A"}, {"extra", 1}}, "A"},
                                         GreetCase{"Special", {{"name", "\"q\" \\ \n 你好"}}, "\"q\" \\ \n 你好"}),
                         [](const auto& info) { return info.param.name; });

// The payload is wider than in GreetCase because a call can also carry raw bytes instead of JSON.
struct RefusalCase {
    const char* name;
    CommandPayload payload;
    std::string cause;
};

void PrintTo(const RefusalCase& sample, std::ostream* stream) { *stream << sample.name; }

class GreetRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(GreetRefusals, AnswerTheArgumentErrorOnly) {
    const auto answer = dispatch_command("greet", GetParam().payload);
    ASSERT_TRUE(answer.has_value());  // handled: the caller gets no not-found text as well
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, json("invalid args `name` for command `greet`: " + GetParam().cause));
}

// Shared by an object without the key and by JSON that is no object at all: an array, null or a
// number is treated as having no "name".
const std::string kMissing = "command greet missing required key name";

// The cause names the JSON type found, with its value for numbers and booleans. For 42 the whole
// answer reads: invalid args `name` for command `greet`: invalid type: integer `42`, expected a
// borrowed string. Sequences, maps and null are named without their contents.
INSTANTIATE_TEST_SUITE_P(
    Arguments, GreetRefusals,
    testing::Values(RefusalCase{"EmptyObject", json::object(), kMissing},
                    RefusalCase{"Array", json::array({"World"}), kMissing},
                    RefusalCase{"Null", json(nullptr), kMissing},
                    RefusalCase{"Number", json(7), kMissing},
                    RefusalCase{"Bytes", std::vector<std::uint8_t>{1, 2, 3},
                                "command greet expected a value for key name but the IPC call used a bytes payload"},
                    RefusalCase{"Integer", json{{"name", 42}}, "invalid type: integer `42`, expected a borrowed string"},
                    RefusalCase{"Negative", json{{"name", -3}}, "invalid type: integer `-3`, expected a borrowed string"},
                    RefusalCase{"Float", json{{"name", 1.5}}, "invalid type: floating point `1.5`, expected a borrowed string"},
                    RefusalCase{"Boolean", json{{"name", true}}, "invalid type: boolean `true`, expected a borrowed string"},
                    RefusalCase{"NullName", json{{"name", nullptr}}, "invalid type: null, expected a borrowed string"},
                    RefusalCase{"ArrayName", json{{"name", json::array()}}, "invalid type: sequence, expected a borrowed string"},
                    RefusalCase{"ObjectName", json{{"name", json::object()}}, "invalid type: map, expected a borrowed string"}),
    [](const auto& info) { return info.param.name; });

// Names match exactly: another case, a trailing space, a longer word or a plugin prefix is not the
// command. The arguments are valid, so only the name can cause the empty result.
TEST(DispatchCommand, DeclinesEveryOtherName) {
    for (const char* name : {"Greet", "greet ", "greeting", "", "plugin:app|greet"}) {
        EXPECT_FALSE(dispatch_command(name, json{{"name", "World"}}).has_value()) << name;
    }
}

}  // namespace
}  // namespace paldrix
