// In-memory stand-ins for the inventory's registry and profile sources,
// answering as the Windows calls do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "inventory/inventory.h"
#include "inventory/wine_files.h"

namespace vellorin::inventory::testing {

struct FakeValue {
    std::string name;
    std::string data;
};

class FakeRegistry final : public RegistrySource {
public:
    // Keys by sub-key text; values in enumeration order.
    std::map<std::string, std::vector<FakeValue>> keys;
    // Answers that replace what the enumeration would say at an index.
    std::map<std::uint32_t, long> enumAnswers;
    // Every index from here on answers this failure (a key removed mid-walk).
    std::uint32_t failFrom = UINT32_MAX;
    long failure = 1018;

    int opens = 0;
    int closes = 0;
    std::map<std::string, int> opensByKey;
    std::uint32_t enumerations = 0;

    long OpenKey(const char* subKey, Key& key) override {
        const auto found = keys.find(subKey);
        if (found == keys.end()) return 2;  // file not found
        ++opens;
        ++opensByKey[subKey];
        handles_.push_back(&found->second);
        key = handles_.size();
        return kSuccess;
    }

    long EnumValueName(Key key, std::uint32_t index, char* name, std::uint32_t& capacity) override {
        ++enumerations;
        if (index >= failFrom) return failure;
        if (const auto answer = enumAnswers.find(index); answer != enumAnswers.end()) return answer->second;
        const auto& values = *handles_.at(key - 1);
        if (index >= values.size()) return kNoMoreItems;
        return AnswerValueName(values[index].name, name, capacity);
    }

    long QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) override {
        for (const FakeValue& value : *handles_.at(key - 1)) {
            if (value.name == valueName) return AnswerValueData(value.data, data, size);
        }
        return 2;
    }

    long CloseKey(Key) override {
        ++closes;
        return kSuccess;
    }

private:
    std::vector<const std::vector<FakeValue>*> handles_;
};

// Answers GetPrivateProfileSectionA would give for a section with these
// lines: each ended by a NUL and the whole by one more; cut to fit.
class FakeProfile final : public ProfileSource {
public:
    explicit FakeProfile(std::vector<std::string> lines) {
        for (const auto& line : lines) text_ += line + '\0';
        text_ += '\0';
    }
    // Raw buffer contents and count, for answers no platform should give.
    FakeProfile(std::string raw, std::uint32_t count) : text_(std::move(raw)), count_(count), raw_(true) {}
    static FakeProfile Missing() { return FakeProfile(std::string(), 0); }

    // The sizes the walk asked with, in order.
    std::vector<std::uint32_t> sizes;
    // Answer every read as if the section had been cut.
    bool alwaysCut = false;

    std::uint32_t ReadSection(char* buffer, std::uint32_t size) override {
        sizes.push_back(size);
        if (raw_) {
            std::memcpy(buffer, text_.data(), std::min<std::size_t>(text_.size(), size));
            return alwaysCut ? size - 2 : count_;
        }
        return DeliverSection(text_.size() == 1 ? std::string_view() : std::string_view(text_), buffer, size);
    }

private:
    std::string text_;
    std::uint32_t count_ = 0;
    bool raw_ = false;
};

using CollectingSink = DriverLists;

}  // namespace vellorin::inventory::testing
