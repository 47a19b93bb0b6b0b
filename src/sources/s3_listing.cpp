#include "sources/s3_listing.h"

#include "sources/curl_library.h"
#include "sources/web_address.h"
#include "sources/web_answer.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <unordered_set>

namespace vellorin::sources {
namespace {

// The SHA-256 of an empty body: what a GET carries as its payload's hash.
constexpr std::string_view kEmptyBodyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// No element of a page is near this long (a key is 1024 bytes at most, a
// token a few hundred), nor a page near this many keys' bytes (1000 keys a
// page at most): past them the body is not a page, and reading stops.
constexpr std::size_t kMaxText = 64 * 1024;
constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;
// Pages in a row that hold no key and say more follow before the listing is
// taken to lead nowhere.
constexpr unsigned kMostEmptyPages = 100;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// RFC 3986 escapes; "/" kept in a path.
std::string Escaped(std::string_view text, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (IsUnreserved(c) || (keepSlash && c == '/')) {
            escaped += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        }
    }
    return escaped;
}

// A key sent URL-encoded (encoding-type=url): "+" for a blank, %XX for a byte.
std::optional<std::string> UrlDecoded(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (IsDigit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] != '%') {
            decoded += text[i];
        } else {
            if (text.size() - i < 3 || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) return std::nullopt;
            decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        }
    }
    return decoded;
}

// A variable's value; nothing when not set or empty.
std::string Variable(const std::function<const char*(const char*)>& getenv, const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The address's host part without any user:password@ (an endpoint is named
// in messages, credentials never).
std::string EndpointProblem(std::string_view endpoint, std::string_view variable) {
    const std::string said = "the endpoint " + std::string(variable);
    // The scheme in any case, as for the addresses given to the run.
    if (!IsWebAddress(endpoint)) return said + " is not an http:// or https:// address";
    const std::string_view rest = endpoint.substr(endpoint.find("://") + 3);
    if (rest.empty() || rest.front() == '/') return said + " names no host";
    if (rest.find_first_of("?#") != std::string_view::npos) return said + " has a query or a fragment";
    if (HasControl(rest) || rest.find(' ') != std::string_view::npos) return said + " has blanks or control characters";
    return {};
}

// One number for a page's keys in their order.
std::size_t PageHash(const std::vector<std::string>& keys) {
    std::size_t hash = keys.size();
    for (const std::string& key : keys) hash = hash * 1000003u ^ std::hash<std::string>{}(key);
    return hash;
}

struct CurlHandle {
    const CurlLibrary& curl;
    CURL* handle = curl.easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl.slist_free_all(headers);
        if (handle != nullptr) curl.easy_cleanup(handle);
    }
};

// The words of a failed page: the server's own, else its status.
std::string PageFailure(const S3ListPage& page, long status) {
    std::string words;
    if (page.IsError() && !page.ErrorCode().empty()) {
        words = PrintableWords(page.ErrorCode());
        if (!page.ErrorMessage().empty()) words += ": " + PrintableWords(page.ErrorMessage());
    } else if (status != 200 && status != 0) {
        words = "the server refused the listing";
    } else {
        words = "the answer is not a listing: " + page.Problem();
    }
    if (status != 200 && status != 0) words += " (HTTP " + std::to_string(status) + ")";
    return words;
}

}  // namespace

S3Settings S3SettingsFromEnvironment(const std::function<const char*(const char*)>& getenv) {
    S3Settings settings;
    settings.accessKeyId = Variable(getenv, "AWS_ACCESS_KEY_ID");
    settings.secretAccessKey = Variable(getenv, "AWS_SECRET_ACCESS_KEY");
    settings.sessionToken = Variable(getenv, "AWS_SESSION_TOKEN");
    std::string region = Variable(getenv, "AWS_REGION");
    const char* regionVariable = "AWS_REGION";
    if (region.empty()) region = Variable(getenv, regionVariable = "AWS_DEFAULT_REGION");
    if (!region.empty()) settings.region = region;
    // The service's own endpoint before the one for every service, as the
    // usual tools take them.
    const char* endpointVariable = "AWS_ENDPOINT_URL_S3";
    settings.endpoint = Variable(getenv, endpointVariable);
    if (settings.endpoint.empty()) settings.endpoint = Variable(getenv, endpointVariable = "AWS_ENDPOINT_URL");
    while (!settings.endpoint.empty() && settings.endpoint.back() == '/') settings.endpoint.pop_back();

    std::string& problem = settings.problem;
    if (!settings.accessKeyId.empty() && settings.secretAccessKey.empty()) {
        problem = "AWS_ACCESS_KEY_ID is set but AWS_SECRET_ACCESS_KEY is not: set both, or neither for anonymous requests";
    } else if (settings.accessKeyId.empty() && !settings.secretAccessKey.empty()) {
        problem = "AWS_SECRET_ACCESS_KEY is set but AWS_ACCESS_KEY_ID is not: set both, or neither for anonymous requests";
    } else if (settings.accessKeyId.empty() && !settings.sessionToken.empty()) {
        problem = "AWS_SESSION_TOKEN is set without AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY";
    } else if (settings.accessKeyId.find(':') != std::string::npos || HasControl(settings.accessKeyId) ||
               HasControl(settings.secretAccessKey)) {
        problem = "AWS_ACCESS_KEY_ID or AWS_SECRET_ACCESS_KEY has a character no key has";
    } else if (HasControl(settings.sessionToken)) {
        problem = "AWS_SESSION_TOKEN has control characters, which no token has";
    } else if (!std::all_of(settings.region.begin(), settings.region.end(),
                            [](char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '_'; })) {
        problem = std::string(regionVariable) + " is not a region's name (letters, digits, '-' and '_')";
    } else if (!settings.endpoint.empty()) {
        problem = EndpointProblem(settings.endpoint, endpointVariable);
    }
    return settings;
}

std::string S3ObjectUrl(const S3Settings& settings, std::string_view bucket, std::string_view key) {
    if (settings.endpoint.empty()) {
        return "https://" + std::string(bucket) + ".s3." + settings.region + ".amazonaws.com/" + Escaped(key, true);
    }
    return settings.endpoint + "/" + std::string(bucket) + "/" + Escaped(key, true);
}

std::string S3ListUrl(const S3Settings& settings, std::string_view bucket, std::string_view prefix,
                      std::string_view continuationToken) {
    // The parameters in the order of their names, as a signature takes them.
    std::string query;
    if (!continuationToken.empty()) query += "continuation-token=" + Escaped(continuationToken, false) + "&";
    query += "encoding-type=url&list-type=2";
    if (settings.pageSize != 0) query += "&max-keys=" + std::to_string(settings.pageSize);
    query += "&prefix=" + Escaped(prefix, false);
    if (settings.endpoint.empty()) {
        return "https://" + std::string(bucket) + ".s3." + settings.region + ".amazonaws.com/?" + query;
    }
    return settings.endpoint + "/" + std::string(bucket) + "?" + query;
}

WebAccess S3Access(const S3Settings& settings) {
    WebAccess access;
    access.pathAsIs = true;
    if (settings.accessKeyId.empty()) return access;
    access.awsSigV4 = "aws:amz:" + settings.region + ":s3";
    access.userPassword = settings.accessKeyId + ":" + settings.secretAccessKey;
    // S3 wants the payload's hash named in a header of its own; the signer
    // covers every x-amz- header it is given.
    access.headers.push_back("x-amz-content-sha256: " + std::string(kEmptyBodyHash));
    if (!settings.sessionToken.empty()) access.headers.push_back("x-amz-security-token: " + settings.sessionToken);
    return access;
}

// The parser's state: where in the document it is and what it has kept.
struct S3ListPage::State {
    enum class Root { kNone, kListing, kError, kOther };

    XML_Parser parser = XML_ParserCreate(nullptr);
    int depth = 0;  // of the element open now; the root is 1
    Root root = Root::kNone;
    bool inContents = false;
    std::string* capture = nullptr;  // the text being kept, if any
    std::string text;
    std::size_t pageBytes = 0;

    std::string problem;
    std::string errorCode;
    std::string errorMessage;
    std::vector<std::string> keys;
    std::string truncated;
    std::string nextToken;
    std::string encodingType;

    State() {
        if (parser == nullptr) return;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &State::Start, &State::End);
        XML_SetCharacterDataHandler(parser, &State::Text);
    }
    ~State() {
        if (parser != nullptr) XML_ParserFree(parser);
    }

    void Stop(std::string why) {
        if (problem.empty()) problem = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }

    static void Start(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
        auto& self = *static_cast<State*>(data);
        const std::string_view element(name);
        ++self.depth;
        self.capture = nullptr;
        if (self.depth == 1) {
            self.root = element == "ListBucketResult" ? Root::kListing
                        : element == "Error"          ? Root::kError
                                                      : Root::kOther;
            if (self.root == Root::kOther) self.Stop("its XML is a <" + PrintableWords(element) + ">, not a listing");
            return;
        }
        if (self.root == Root::kError && self.depth == 2) {
            if (element == "Code") self.capture = &self.errorCode;
            if (element == "Message") self.capture = &self.errorMessage;
        } else if (self.root == Root::kListing && self.depth == 2) {
            if (element == "Contents") self.inContents = true;
            if (element == "IsTruncated") self.capture = &self.truncated;
            if (element == "NextContinuationToken") self.capture = &self.nextToken;
            if (element == "EncodingType") self.capture = &self.encodingType;
        } else if (self.root == Root::kListing && self.depth == 3 && self.inContents && element == "Key") {
            self.text.clear();
            self.capture = &self.text;
        }
        if (self.capture != nullptr) self.capture->clear();
    }

    static void End(void* data, const XML_Char* name) {
        auto& self = *static_cast<State*>(data);
        const std::string_view element(name);
        if (self.root == Root::kListing && self.depth == 3 && self.inContents && self.capture == &self.text) {
            self.pageBytes += self.text.size() + sizeof(std::string);
            if (self.pageBytes > kMaxPageBytes) return self.Stop("a page of it holds more than any listing's page");
            self.keys.push_back(std::move(self.text));
            self.text.clear();
        }
        if (self.depth == 2 && element == "Contents") self.inContents = false;
        self.capture = nullptr;
        --self.depth;
    }

    static void Text(void* data, const XML_Char* text, int length) {
        auto& self = *static_cast<State*>(data);
        if (self.capture == nullptr) return;
        if (self.capture->size() + static_cast<std::size_t>(length) > kMaxText) {
            return self.Stop("an element of it is longer than any key or token");
        }
        self.capture->append(text, static_cast<std::size_t>(length));
    }

    bool Parse(const char* bytes, std::size_t size, bool last) {
        if (parser == nullptr) {
            if (problem.empty()) problem = "no memory for the parser";
            return false;
        }
        if (!problem.empty()) return false;
        if (XML_Parse(parser, bytes, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            if (problem.empty()) {
                problem = std::string("its XML is not well-formed: ") + XML_ErrorString(XML_GetErrorCode(parser)) +
                          " (line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ")";
            }
            return false;
        }
        return true;
    }
};

S3ListPage::S3ListPage() : state_(std::make_unique<State>()) {}
S3ListPage::~S3ListPage() = default;

bool S3ListPage::Feed(std::string_view bytes) {
    // Fed in pieces an int can count, whatever the size given.
    constexpr std::size_t kPiece = 1 << 20;
    do {
        const std::size_t size = std::min(bytes.size(), kPiece);
        if (!state_->Parse(bytes.data(), size, false)) return false;
        bytes.remove_prefix(size);
    } while (!bytes.empty());
    return true;
}

bool S3ListPage::Finish() {
    State& state = *state_;
    if (!state.Parse("", 0, true)) return false;
    if (state.root == State::Root::kError) return true;
    if (state.truncated != "true" && state.truncated != "false") {
        state.problem = "it does not say whether more pages follow";
        return false;
    }
    if (state.encodingType == "url") {
        for (std::string& key : state.keys) {
            auto decoded = UrlDecoded(key);
            if (!decoded) {
                state.problem = "a key's escapes are not URL-encoding";
                return false;
            }
            key = std::move(*decoded);
        }
    } else if (!state.encodingType.empty()) {
        state.problem = "its keys are encoded in an unknown way (" + PrintableWords(state.encodingType) + ")";
        return false;
    }
    return true;
}

const std::string& S3ListPage::Problem() const { return state_->problem; }
bool S3ListPage::IsError() const { return state_->root == State::Root::kError; }
const std::string& S3ListPage::ErrorCode() const { return state_->errorCode; }
const std::string& S3ListPage::ErrorMessage() const { return state_->errorMessage; }
const std::vector<std::string>& S3ListPage::Keys() const { return state_->keys; }
bool S3ListPage::IsTruncated() const { return state_->truncated == "true"; }
const std::string& S3ListPage::NextContinuationToken() const { return state_->nextToken; }

std::optional<std::string> ListS3(std::string_view s3Url, const S3Settings& settings, const ListRules& rules,
                                  const std::function<bool(WebItem&&)>& found) {
    if (!settings.problem.empty()) return settings.problem;
    std::string problem;
    const auto location = ParseS3Url(s3Url, problem);
    if (!location) return problem;

    const CurlLibrary* library = LoadCurl(problem);
    if (library == nullptr) return problem;
    const CurlLibrary& lib = *library;
    CurlHandle curl{lib};
    if (curl.handle == nullptr) return std::string("cannot start a web request: no memory");
    const WebAccess access = S3Access(settings);
    for (const std::string& header : access.headers) {
        curl_slist* more = lib.slist_append(curl.headers, header.c_str());
        if (more == nullptr) return std::string("cannot start a web request: no memory");
        curl.headers = more;
    }

    const auto write = +[](char* bytes, std::size_t size, std::size_t count, void* page) -> std::size_t {
        // An error's body is read for its words whatever the status; a body
        // that is no page ends the transfer.
        return static_cast<S3ListPage*>(page)->Feed(std::string_view(bytes, size * count)) ? size * count : 0;
    };
    std::array<char, CURL_ERROR_SIZE> error{};
    CURL* handle = curl.handle;
    lib.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(handle, CURLOPT_ERRORBUFFER, error.data());
    lib.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    lib.easy_setopt(handle, CURLOPT_TIMEOUT, settings.maxTimeSeconds);
    if (!settings.caFile.empty()) lib.easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
    lib.easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
    lib.easy_setopt(handle, CURLOPT_HTTPHEADER, curl.headers);
    if (!access.awsSigV4.empty()) {
        lib.easy_setopt(handle, CURLOPT_AWS_SIGV4, access.awsSigV4.c_str());
        lib.easy_setopt(handle, CURLOPT_USERPWD, access.userPassword.c_str());
    }

    std::string token;
    // A listing that goes on for ever is a server's fault: a page whose token
    // was given before leads round, as does a page whose keys are those of
    // one before under a new token (each key is listed once), and so many
    // pages in a row without a key lead nowhere. Tokens and pages are kept
    // as hashes: a long listing's are few bytes. A key is never given twice:
    // a page that gives one of its own again, or one of the page before
    // (a next page begun where the last one began or ended), would show a
    // file twice. The last page's keys are kept whole, as its own are.
    std::unordered_set<std::size_t> tokensGiven;
    std::unordered_set<std::size_t> pagesGiven;
    std::unordered_set<std::string> lastKeys;
    unsigned emptyPages = 0;
    for (;;) {
        S3ListPage page;
        long status = 0;
        const std::string url = S3ListUrl(settings, location->bucket, location->prefix, token);
        lib.easy_setopt(handle, CURLOPT_URL, url.c_str());
        lib.easy_setopt(handle, CURLOPT_WRITEDATA, &page);
        error[0] = '\0';
        const CURLcode result = lib.easy_perform(handle);
        lib.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (result == CURLE_WRITE_ERROR && !page.Problem().empty()) return PageFailure(page, status);
        if (result != CURLE_OK) return CurlWords(result, error.data());
        const bool whole = page.Finish();
        if (status != 200 || !whole || page.IsError()) return PageFailure(page, status);

        if (!page.Keys().empty() && !pagesGiven.insert(PageHash(page.Keys())).second) {
            return std::string("the listing goes round: a page gives again the keys of one before");
        }
        std::unordered_set<std::string> keys;
        for (const std::string& key : page.Keys()) {
            if (lastKeys.count(key) != 0 || !keys.insert(key).second) {
                return std::string("the listing goes round: a page gives again a key given before");
            }
        }
        lastKeys = std::move(keys);
        for (const std::string& key : page.Keys()) {
            if (!key.empty() && key.back() == '/') continue;  // a folder's marker, no file
            if (!IsWanted(rules, std::string_view(key))) continue;
            WebItem item{S3ObjectUrl(settings, location->bucket, key), access, "s3://" + location->bucket + "/" + key};
            if (!found(std::move(item))) return std::nullopt;
        }
        if (!page.IsTruncated()) return std::nullopt;
        if (page.NextContinuationToken().empty() || page.NextContinuationToken() == token) {
            return std::string("the listing says more keys follow but gives no token to ask for them");
        }
        token = page.NextContinuationToken();
        if (!tokensGiven.insert(std::hash<std::string>{}(token)).second) {
            return std::string("the listing goes round: it leads again to a page it gave before");
        }
        emptyPages = page.Keys().empty() ? emptyPages + 1 : 0;
        if (emptyPages == kMostEmptyPages) {
            return std::to_string(kMostEmptyPages) + " pages in a row hold no key: the listing leads nowhere";
        }
    }
}

}  // namespace vellorin::sources
