/*
 * Exercises the small services of the ko library: MD5 values, JSON output on top of yajl,
 * factories registered by name, the log and the application version. The JSON tests compare exact
 * text, or parse the output again with yajl to show that it is valid. Logging, the factory
 * registry and the version are shared by the whole process, so tests that change them restore them
 * before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include <yajl/yajl_tree.h>

#include "ko/app.h"
#include "ko/factory.h"
#include "ko/json_writer.h"
#include "ko/log.h"
#include "ko/md5.h"
#include "ko/test_control.h"

namespace {

TEST(KocoreMd5, Rfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        ko::md5 d(c.text, std::strlen(c.text));
        EXPECT_EQ(d.str(), c.digest) << c.text;
        // Takes the text form back into a second object, which checks that parsing and printing
        // agree on the byte order.
        ko::md5 parsed;
        EXPECT_TRUE(parsed.fromString(ko::toLower(c.digest)));
        EXPECT_EQ(parsed, d);
    }
    // A null pointer is accepted with length 0 and gives the digest of empty input, as in the
    // first row.
    EXPECT_EQ(ko::md5(nullptr, 0).str(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(KocoreMd5, ComparableAndHashable) {
    ko::md5 a("a", 1), b("b", 1), a2("a", 1);
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    // For two unequal values exactly one direction may be true, as sorted containers require.
    EXPECT_TRUE((a < b) != (b < a));
    std::unordered_set<ko::md5> set{a, b, a2};
    // Three values go in and two remain, so the equal digests a and a2 must also have equal
    // hashes.
    EXPECT_EQ(set.size(), 2u);
    ko::md5 zero;
    EXPECT_EQ(zero.str(), std::string(32, '0'));
    EXPECT_FALSE(zero.fromString("xyz"));
    // The length is right and the first 31 digits are valid, but 'g' isn't hexadecimal. The check
    // after it shows that a failed parse doesn't leave those digits behind.
    EXPECT_FALSE(zero.fromString(std::string(31, 'a') + "g"));
    EXPECT_EQ(zero.str(), std::string(32, '0'));
}

TEST(KocoreJsonWriter, PrettyPrintedWithOneSpace) {
    ko::JsonWriter w;
    ASSERT_NE(w.gen, nullptr);
    // Callers drive the generator directly, as the buffers report does.
    yajl_gen_map_open(w.gen);
    const char* key = "Runtime";
    yajl_gen_string(w.gen, reinterpret_cast<const unsigned char*>(key), std::strlen(key));
    yajl_gen_map_open(w.gen);
    w.key("TOTAL");
    w.mapOpen();
    w.key("buf_num");
    w.integer(2);
    w.key("buf_size");
    w.string("320 B");
    w.mapClose();
    yajl_gen_map_close(w.gen);
    w.key("quote\"d");
    // JSON has no way to write NaN, and yajl's own number call refuses it. The writer puts null,
    // so the key still has a value.
    w.number(std::nan(""));
    w.mapClose();
    // The indent is one space per level: "Runtime" has one, "TOTAL" two and "buf_num" three.
    EXPECT_EQ(w.getString(),
              "{\n"
              " \"Runtime\": {\n"
              "  \"TOTAL\": {\n"
              "   \"buf_num\": 2,\n"
              "   \"buf_size\": \"320 B\"\n"
              "  }\n"
              " },\n"
              " \"quote\\\"d\": null\n"
              "}\n");
    EXPECT_EQ(w.getString(), w.getString());  // a copy each time
    EXPECT_FALSE(w.mapClose());               // nothing left open: the generator refuses
}

TEST(KocoreJsonWriter, CompactAndClear) {
    ko::JsonWriter w(false);
    w.arrayOpen();
    w.boolean(true);
    w.null();
    w.arrayClose();
    EXPECT_EQ(w.getString(), "[true,null]");
    w.clear();
    EXPECT_EQ(w.getString(), "");
}

// Names that are not UTF-8 (file names from data, truncated text) still give a document that
// yajl's own parser reads: each malformed byte becomes U+FFFD, well-formed text stays as it is.
TEST(KocoreJsonWriter, TextThatIsNotUtf8StillGivesValidJson) {
    ko::test::setLogCapture(true, false);
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const std::string fffd = "\xef\xbf\xbd";
    // The literal for the stray bytes is split before "b" because a hexadecimal escape would
    // otherwise take the b as another digit. Replacement goes by byte and not by sequence, so the
    // three-byte surrogate becomes three U+FFFD.
    const Case cases[] = {
        {"well-formed", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
        {"stray bytes", "a\xff\xfe" "b", "a" + fffd + fffd + "b"},
        {"overlong slash", "\xc0\xaf", fffd + fffd},
        {"truncated at the end", "tex\xe2\x82", "tex" + fffd + fffd},
        {"surrogate", "\xed\xa0\x80", fffd + fffd + fffd},
        {"past U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},
    };
    for (const Case& c : cases) {
        ko::JsonWriter w(false);
        w.mapOpen();
        // The same text is written as key and as value, since both have to be repaired.
        EXPECT_TRUE(w.key(c.in)) << c.what;
        EXPECT_TRUE(w.string(c.in)) << c.what;
        w.mapClose();
        const ko::string text = w.getString();
        char error[256] = {};
        yajl_val tree = yajl_tree_parse(text.c_str(), error, sizeof error);
        ASSERT_NE(tree, nullptr) << c.what << ": " << error;
        // Stops the test before the next lines read keys[0] and values[0] of something that isn't
        // a one-entry object.
        ASSERT_TRUE(YAJL_IS_OBJECT(tree) && tree->u.object.len == 1) << c.what;
        EXPECT_EQ(tree->u.object.keys[0], c.out) << c.what;
        EXPECT_EQ(std::string(YAJL_GET_STRING(tree->u.object.values[0])), c.out) << c.what;
        yajl_tree_free(tree);
    }
    // The generator refuses such text when driven directly.
    ko::JsonWriter direct(false);
    const unsigned char bad[] = {'a', 0xff};
    EXPECT_EQ(yajl_gen_string(direct.gen, bad, sizeof bad), yajl_gen_invalid_string);
    // Five of the six rows are malformed, so at least five messages are expected. The bound is a
    // minimum because each text is written twice.
    EXPECT_GE(ko::test::countCapturedLogs(16, "not UTF-8"), 5u);
    ko::test::setLogCapture(false);
    ko::test::clearCapturedLogs();
}

// The counter shows how often the constructor ran, and the value 42 shows that an object was
// really constructed and not just allocated.
struct Driver {
    static int constructed;
    Driver() { ++constructed; }
    virtual ~Driver() = default;
    int value = 42;
};
int Driver::constructed = 0;

TEST(KocoreFactory, RegistrationObjectsByExactName) {
    auto& fm = ko::FactoryManager::instance();
    {
        // The inner scope ends the registration's lifetime, so the lookup after it can show that
        // the name is gone.
        ko::regClass<Driver, ko::FactoryManager> reg("TestDriver");
        ASSERT_EQ(fm.find("TestDriver"), &reg);
        EXPECT_EQ(fm.find("testdriver"), nullptr);
        EXPECT_STREQ(reg.getName(), "TestDriver");
        auto* d = static_cast<Driver*>(fm.find("TestDriver")->create());
        EXPECT_EQ(d->value, 42);
        delete d;
        // Storage for createAt, which builds the object in place. It must be aligned for Driver,
        // and the object is ended with an explicit destructor call, as there is nothing to delete.
        alignas(Driver) unsigned char memory[sizeof(Driver)];
        EXPECT_EQ(reg.createAt(nullptr), nullptr);
        auto* placed = static_cast<Driver*>(reg.createAt(memory));
        EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(memory));
        placed->~Driver();
        // One from create and one from createAt. The call with null memory returned null and
        // constructed nothing.
        EXPECT_EQ(Driver::constructed, 2);

        // A second registration of the same name is refused, and its end leaves the first alone.
        ko::test::setLogCapture(true, false);
        {
            ko::regClass<Driver> duplicate("TestDriver");
            EXPECT_EQ(fm.find("TestDriver"), &reg);
        }
        EXPECT_EQ(fm.find("TestDriver"), &reg);
        EXPECT_EQ(ko::test::countCapturedLogs(8, "TestDriver"), 1u);
        ko::test::setLogCapture(false);
        ko::test::clearCapturedLogs();
    }
    EXPECT_EQ(fm.find("TestDriver"), nullptr);
    EXPECT_FALSE(fm.remove("TestDriver"));
}

TEST(KocoreLog, CapturedWithChannelLevelAndFormattedText) {
    ko::test::setLogCapture(true, false);
    ko::test::clearCapturedLogs();
    // The last argument looks like a format but is data. It must come out unchanged, which fails
    // if the finished text is formatted a second time.
    ko_logf("MORVANE", 32, "texture '%s' not found. Asked from '%s'", "a.dds", "%n%s%s");
    ko_logf("MORVANE", 8, "%s", "100% done %d");
    auto logs = ko::test::capturedLogs();
    // The size is asserted first because the next lines index both entries.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].channel, "MORVANE");
    EXPECT_EQ(logs[0].level, 32);
    EXPECT_EQ(logs[0].text, "texture 'a.dds' not found. Asked from '%n%s%s'");
    EXPECT_EQ(logs[1].text, "100% done %d");
    ko::test::setLogCapture(false);
    ko::test::clearCapturedLogs();
}

TEST(KocoreLog, StderrLineAndLevelFilter) {
    const int saved = ko_get_max_log_level();
    ::testing::internal::CaptureStderr();
    ko_logf("MORVANE", 64, "trace %d", 1);
    // Higher numbers are less important: with the maximum at 16 the message at 64 is dropped and
    // the one at 8 is still written.
    ko_set_max_log_level(16);
    ko_logf("MORVANE", 64, "hidden");
    ko_logf("MORVANE", 8, "kept %s", "%s");
    ko_set_max_log_level(saved);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[MORVANE:64] trace 1\n[MORVANE:8] kept %s\n");
}

TEST(KocoreLog, CaptureKeepsMessagesAboveTheLevelFilter) {
    const int saved = ko_get_max_log_level();
    ko::test::setLogCapture(true, false);
    ko::test::clearCapturedLogs();
    // Level 64 is above this maximum, so the message may reach the capture but not stderr.
    ko_set_max_log_level(16);
    ::testing::internal::CaptureStderr();
    ko_logf("MORVANE", 64, "trace %d", 2);
    std::string err = ::testing::internal::GetCapturedStderr();
    ko_set_max_log_level(saved);
    EXPECT_EQ(err, "");
    EXPECT_EQ(ko::test::countCapturedLogs(64, "trace 2"), 1u);
    ko::test::setLogCapture(false);
    ko::test::clearCapturedLogs();
}

TEST(KocoreApp, VersionIsFileNameSafe) {
    const char* before = KO_get_app_version();
    EXPECT_STREQ(before, "1.0.0");
    // The space and the slash become underscores and the dot stays, which gives a single valid
    // file name part.
    KO_set_app_version("2.1 beta/x");
    EXPECT_STREQ(KO_get_app_version(), "2.1_beta_x");
    EXPECT_STREQ(before, "1.0.0");  // the old text stays valid
    // Puts back the version that the first check expects, so the test can run again in the same
    // process.
    KO_set_app_version("1.0.0");
}

}  // namespace
