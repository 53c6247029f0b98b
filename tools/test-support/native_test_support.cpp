/*
 * Gives the tests temporary folders, file access, certificates, signing keys and a local web
 * server. Certificates, keys and signatures come from the openssl and minisign programs, run
 * through run_command, and the server is a node process; both ways of starting a program go
 * through spawn. Setup failures are thrown as exceptions, with the program's own output where it
 * was collected. A TestServer lives as long as its standard input stays open, so the object holds
 * that pipe until it is destroyed.
 */
#include "tools/test-support/native_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sodium.h>

extern char** environ;

namespace paldrix::testing {
namespace {

struct SpawnedProcess {
    pid_t pid = -1;
    int output = -1;  // read end of the child's standard output (and error)
    int input = -1;   // write end of the child's standard input, or -1 when it is closed
};

SpawnedProcess spawn(const std::vector<std::string>& arguments, bool keep_input_open, bool merge_errors) {
    int output_pipe[2];
    int input_pipe[2];
    if (pipe(output_pipe) != 0 || pipe(input_pipe) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);
    if (merge_errors) posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDERR_FILENO);
    // After the copies are made, the child must drop the original descriptors. If it kept the
    // write end of its own input pipe, it would never see that input end.
    for (int descriptor : {output_pipe[0], output_pipe[1], input_pipe[0], input_pipe[1]}) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
    }

    std::vector<char*> argv;
    // The pointers borrow from arguments, which must stay unchanged until the process has been
    // started.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnedProcess process;
    // The program is looked up in PATH. Failure comes back as the return value, not through errno.
    const int failed = posix_spawnp(&process.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. While it held the write end of the output pipe,
    // reading the output would never reach its end.
    close(output_pipe[1]);
    close(input_pipe[0]);
    if (failed != 0) throw std::runtime_error("cannot start " + arguments.front());
    process.output = output_pipe[0];
    if (keep_input_open) {
        process.input = input_pipe[1];
    } else {
        // The child then finds its input at an end at once, so a program that asks a question
        // cannot hang the test.
        close(input_pipe[1]);
    }
    return process;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "paldrix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // With an error code the removal reports failure without throwing for it, which matters in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

CommandOutcome run_command(const std::vector<std::string>& arguments) {
    SpawnedProcess process = spawn(arguments, false, true);
    CommandOutcome outcome;
    char buffer[4096];
    // The output is read to its end before waiting. A child that filled the pipe would block, and
    // waiting for it first would never finish.
    for (ssize_t count; (count = read(process.output, buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, count);
    close(process.output);
    int status = 0;
    waitpid(process.pid, &status, 0);
    // A process ended by a signal has no exit code and is reported as -1, which require_success
    // treats as a failure.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
    // An existing file is emptied and written again, so it keeps its permissions.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << contents;
}

static void require_success(const CommandOutcome& outcome, const std::string& what) {
    if (outcome.exit_code != 0) throw std::runtime_error(what + " failed: " + outcome.output);
}

TestCertificate make_test_certificate(const std::filesystem::path& folder) {
    TestCertificate certificate{folder / "server-cert.pem", folder / "server-key.pem"};
    // The address is listed as a subjectAltName because clients match an IP address against that
    // entry. The key has no passphrase, so nothing prompts for one.
    require_success(run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                 "subjectAltName=IP:127.0.0.1", "-keyout", certificate.private_key.string(), "-out",
                                 certificate.certificate.string()}),
                    "openssl req");
    return certificate;
}

std::string base64(const std::string& bytes) {
    // The length includes a terminating zero: 3 bytes need 4 characters, so 5 are reserved and the
    // text is cut back to 4.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

TestSigningKey make_signing_key(const std::filesystem::path& folder, const std::string& name) {
    TestSigningKey key{folder / (name + ".pub"), folder / (name + ".key"), {}};
    // The -W option makes a key without a password, so signing later needs no input.
    require_success(run_command({"minisign", "-G", "-W", "-f", "-p", key.public_key_file.string(), "-s",
                                 key.secret_key_file.string()}),
                    "minisign -G");
    // The whole public key file is encoded, its comment line included, not just the key.
    key.configured_public_key = base64(read_file(key.public_key_file));
    return key;
}

std::string sign_file(const TestSigningKey& key, const std::filesystem::path& file, SignatureKind kind,
                      const std::string& trusted_comment) {
    const auto signature_file = file.string() + ".minisig";
    std::vector<std::string> arguments{"minisign", "-S", "-s", key.secret_key_file.string(), "-m", file.string(),
                                       "-x", signature_file, "-t", trusted_comment};
    if (kind == SignatureKind::Legacy) arguments.push_back("-l");
    require_success(run_command(arguments), "minisign -S");
    return read_file(signature_file);
}

TestServer::TestServer(const std::filesystem::path& root, const TestCertificate* certificate) {
    std::vector<std::string> arguments{"node", PALDRIX_TEST_SUPPORT_DIR "/test-server.mjs", "--root", root.string()};
    if (certificate) {
        arguments.insert(arguments.end(), {"--cert", certificate->certificate.string(), "--key",
                                           certificate->private_key.string()});
    }
    // Errors stay out of the pipe, so the first line read from it is the server's JSON and not a
    // warning.
    SpawnedProcess process = spawn(arguments, true, false);
    pid_ = process.pid;
    stdin_pipe_ = process.input;

    // Reading byte by byte stops exactly at the line's end. The line stays empty if the server
    // exits before printing anything.
    std::string line;
    char character;
    while (read(process.output, &character, 1) == 1 && character != '\n') line += character;
    close(process.output);
    if (line.empty()) throw std::runtime_error("the test server did not start");
    const int port = nlohmann::json::parse(line).at("port").get<int>();
    origin_ = std::string(certificate ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

TestServer::~TestServer() {
    // Closing its standard input ends the server; waiting reaps it.
    close(stdin_pipe_);
    int status = 0;
    waitpid(pid_, &status, 0);
}

// The path is appended as it is and must start with a slash.
std::string TestServer::url(const std::string& path) const { return origin_ + path; }

}  // namespace paldrix::testing
