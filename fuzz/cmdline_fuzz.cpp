// Fuzz target: the start-up switches, the word walk and the password mask.
// Input: one byte choosing buffer sizes, then the command line (up to a NUL).
// The parse and the mask are checked against a small model of the token walk,
// and the mask must not depend on the bytes or the length of any -P value.
#include "app/cmdline.h"
#include "fuzz_check.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

const int kSizes[] = {0, 1, 2, 3, 80, 160, 256, 1024};
const int kSizeCount = sizeof kSizes / sizeof kSizes[0];
const char kOld[] = "old-value";

bool IsSwitch(const std::string& s, size_t i, char upper)
{
    return i + 1 < s.size() && s[i] == '-' && (s[i + 1] == upper || s[i + 1] == upper - 'A' + 'a');
}

struct Model {
    std::string commandString, host, password, user;
    bool sawHost = false, sawPassword = false, sawUser = false;
    int rdocs = 0, unattended = 0, usage = 0;
    std::vector<std::pair<size_t, size_t> > passwordValues;  // start, length
};

Model Walk(const std::string& line)
{
    Model m;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        if (IsSwitch(line, i, 'D')) { m.rdocs = 1; i += 2; continue; }
        if (IsSwitch(line, i, 'Q')) { m.unattended = 1; i += 2; continue; }
        if (i + 1 < n && (line[i] == '-' || line[i] == '/') && line[i + 1] == '?') {
            m.usage = 1;
            i += 2;
            continue;
        }
        std::string* field = 0;
        bool password = false;
        if (IsSwitch(line, i, 'H')) { field = &m.host; m.sawHost = true; }
        else if (IsSwitch(line, i, 'P')) { field = &m.password; m.sawPassword = true; password = true; }
        else if (IsSwitch(line, i, 'U')) { field = &m.user; m.sawUser = true; }
        if (field) {
            size_t start = i + 2, end = start;
            while (end < n && line[end] != ' ') ++end;
            field->assign(line, start, end - start);
            if (password && end > start) m.passwordValues.push_back(std::make_pair(start, end - start));
            i = end;
            if (i < n && line[i] == ' ') ++i;
            continue;
        }
        if (!m.commandString.empty() && m.commandString.back() != ' ') m.commandString += ' ';
        while (i < n && line[i] != ' ') m.commandString += line[i++];
        if (i < n && line[i] == ' ') ++i;
    }
    return m;
}

// line with every non-empty password value replaced by `with`.
std::string Replace(const std::string& line, const Model& m, const std::string& with)
{
    std::string out;
    size_t at = 0;
    for (size_t k = 0; k < m.passwordValues.size(); ++k) {
        out.append(line, at, m.passwordValues[k].first - at);
        out += with;
        at = m.passwordValues[k].first + m.passwordValues[k].second;
    }
    out.append(line, at, std::string::npos);
    return out;
}

// A text of this length did not fit a buffer of `size` bytes.
bool DoesNotFit(const std::string& s, int size)
{
    return (int)s.size() > (size > 0 ? size - 1 : 0);
}

std::string Cut(const std::string& s, int size)
{
    if (size <= 0) return std::string();
    return s.substr(0, (size_t)size - 1);
}

// A heap buffer of exactly `size` bytes, so that any write past it is caught.
struct Buffer {
    explicit Buffer(int n) : size(n), data(new char[n > 0 ? n : 1]) {}
    ~Buffer() { delete[] data; }
    void Fill(const char* text)
    {
        if (size <= 0) return;
        size_t k = strlen(text);
        if (k > (size_t)size - 1) k = (size_t)size - 1;
        memcpy(data, text, k);
        data[k] = '\0';
    }
    std::string Text() const
    {
        size_t k = BoundedLength(data, (size_t)size);
        FUZZ_CHECK(size <= 0 || k < (size_t)size);  // terminated inside
        return std::string(data, k);
    }
    int size;
    char* data;
};

void CheckField(const Buffer& b, bool seen, const std::string& value)
{
    if (b.size <= 0) return;
    FUZZ_CHECK(b.Text() == (seen ? Cut(value, b.size) : Cut(kOld, b.size)));
}

std::string Mask(const std::string& line, int size)
{
    Buffer out(size);
    MaskPasswordInCommandLine(line.c_str(), out.data, out.size);
    return size > 0 ? out.Text() : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    uint8_t a = in.Byte(), b = in.Byte();
    const int csSize = kSizes[a % kSizeCount];
    const int hostSize = kSizes[(a >> 3) % kSizeCount];
    const int passwordSize = kSizes[(b) % kSizeCount];
    const int userSize = kSizes[(b >> 3) % kSizeCount];
    const int wordSize = kSizes[(a >> 6 | (b >> 6) << 2) % kSizeCount];
    const int maskSize = kSizes[((a ^ b) >> 2) % kSizeCount];
    std::string line(reinterpret_cast<const char*>(in.Rest()), in.Left());
    line = line.c_str();  // the command line ends at its first NUL
    const Model m = Walk(line);

    // The parse.
    Buffer cs(csSize), host(hostSize), password(passwordSize), user(userSize);
    cs.Fill("stale");
    host.Fill(kOld);
    password.Fill(kOld);
    user.Fill(kOld);
    int rdocs = 0, unattended = 0, usage = 0;
    CommandLineTargets t = {cs.data, cs.size, &rdocs, &unattended, &usage, host.data, host.size,
                            password.data, password.size, user.data, user.size};
    const int cuts = ParseCommandLineText(line.c_str(), t);
    if (cs.size > 0) FUZZ_CHECK(cs.Text() == Cut(m.commandString, cs.size));
    FUZZ_CHECK(rdocs == m.rdocs);
    FUZZ_CHECK(unattended == m.unattended);
    FUZZ_CHECK(usage == m.usage);
    // Every buffer too small is told, and no other.
    FUZZ_CHECK(((cuts & CMDLINE_CUT_COMMAND_STRING) != 0) == DoesNotFit(m.commandString, cs.size));
    FUZZ_CHECK(((cuts & CMDLINE_CUT_HOST) != 0) == (m.sawHost && DoesNotFit(m.host, host.size)));
    FUZZ_CHECK(((cuts & CMDLINE_CUT_PASSWORD) != 0) ==
               (m.sawPassword && DoesNotFit(m.password, password.size)));
    FUZZ_CHECK(((cuts & CMDLINE_CUT_USER) != 0) == (m.sawUser && DoesNotFit(m.user, user.size)));
    CheckField(host, m.sawHost, m.host);
    CheckField(password, m.sawPassword, m.password);
    CheckField(user, m.sawUser, m.user);
    if (cs.size > 0) {
        const std::string text = cs.Text();
        FUZZ_CHECK(text.empty() || text[0] != ' ');
        FUZZ_CHECK(text.find("  ") == std::string::npos);
    }

    // The word walk over the command string, as the batch run does it.
    if (cs.size > 0) {
        const std::string text = cs.Text();
        const char* p = cs.data;
        const char* end = cs.data + text.size();
        size_t i = 0;
        for (int guard = 0; guard < 2000; ++guard) {
            Buffer word(wordSize);
            word.Fill("stale");
            const char* rest = NextWord(p, word.data, word.size);
            FUZZ_CHECK(rest >= p && rest <= end);
            // Model: skip blanks, a word, skip blanks.
            while (i < text.size() && text[i] == ' ') ++i;
            size_t start = i;
            while (i < text.size() && text[i] != ' ') ++i;
            std::string expected = text.substr(start, i - start);
            while (i < text.size() && text[i] == ' ') ++i;
            FUZZ_CHECK(rest == cs.data + i);
            if (word.size > 0) FUZZ_CHECK(word.Text() == Cut(expected, word.size));
            if (*rest == '\0') break;
            FUZZ_CHECK(rest > p);  // progress
            p = rest;
        }
    }

    // The mask: the line with every password value replaced, cut to size.
    const std::string masked = Mask(line, maskSize);
    // The length told is the whole echo's, whatever the buffer.
    FUZZ_CHECK(MaskPasswordInCommandLine(line.c_str(), NULL, 0) ==
               (int)Replace(line, m, "*****").size());
    if (maskSize > 0) FUZZ_CHECK(masked == Cut(Replace(line, m, "*****"), maskSize));
    // Nothing of a value, neither its bytes nor its length, reaches the echo.
    FUZZ_CHECK(masked == Mask(Replace(line, m, "x"), maskSize));
    if (!m.passwordValues.empty()) {
        std::string other = Replace(line, m, std::string(m.passwordValues[0].second + 7, 'Q'));
        FUZZ_CHECK(masked == Mask(other, maskSize));
    }
    // The echo parses to the same run, its password being the mask.
    const std::string full = Mask(line, (int)line.size() * 2 + 16);
    Buffer cs2(1024), host2(1024), password2(1024), user2(1024);
    cs2.Fill(""); host2.Fill(""); password2.Fill(""); user2.Fill("");
    int rdocs2 = 0, unattended2 = 0, usage2 = 0;
    CommandLineTargets t2 = {cs2.data, cs2.size, &rdocs2, &unattended2, &usage2, host2.data, host2.size,
                             password2.data, password2.size, user2.data, user2.size};
    ParseCommandLineText(full.c_str(), t2);
    FUZZ_CHECK(rdocs2 == m.rdocs);
    FUZZ_CHECK(unattended2 == m.unattended && usage2 == m.usage);
    FUZZ_CHECK(cs2.Text() == Cut(m.commandString, 1024));
    FUZZ_CHECK(host2.Text() == Cut(m.host, 1024));
    FUZZ_CHECK(user2.Text() == Cut(m.user, 1024));
    FUZZ_CHECK(password2.Text() == (m.password.empty() ? std::string() : std::string("*****")));
    return 0;
}
