#pragma once

// Helpers for the native plug-in tests: a temporary folder, running a tool, making a test
// certificate and minisign key pairs, and the loopback test server of test-server.mjs.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace paldrix::testing {

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct CommandOutcome {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs a program found on PATH with the given arguments, standard input closed.
CommandOutcome run_command(const std::vector<std::string>& arguments);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);

// A self-signed certificate for 127.0.0.1, made with openssl in `folder`.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path private_key;
};
TestCertificate make_test_certificate(const std::filesystem::path& folder);

// A minisign key pair without a password, made with the minisign tool in `folder`.
struct TestSigningKey {
    std::filesystem::path public_key_file;
    std::filesystem::path secret_key_file;
    std::string configured_public_key;  // base64 of the public-key file, as the configuration holds it
};
TestSigningKey make_signing_key(const std::filesystem::path& folder, const std::string& name);

enum class SignatureKind { Prehashed, Legacy };
// Signs `file` and answers the text of the signature file.
std::string sign_file(const TestSigningKey& key, const std::filesystem::path& file, SignatureKind kind,
                      const std::string& trusted_comment = "timestamp:0\tfile:test");

std::string base64(const std::string& bytes);

// test-server.mjs on a free loopback port, serving `root`; HTTPS when a certificate is given.
class TestServer {
public:
    explicit TestServer(const std::filesystem::path& root, const TestCertificate* certificate = nullptr);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // "http(s)://127.0.0.1:PORT" followed by `path`.
    std::string url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int stdin_pipe_ = -1;
    std::string origin_;
};

}  // namespace paldrix::testing
