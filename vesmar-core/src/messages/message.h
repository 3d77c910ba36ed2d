#pragma once
// Every operation answers either its result or a user-facing Dutch text, a `Message`. The texts are
// part of the product: the page shows them as they are and the English interface translates them by
// exact match, so they live in one list each (the core's below, the host's in app/src/messages/),
// spelled exactly.
//
// Readers of outside values answer a `Description` instead ("missing field `salt`"): what is wrong with
// the value, for whoever wrote it. It is a type of its own so that it can never pass for a user text by
// accident: a caller that answers the user picks the user's text, and one that hands the description on
// (the bridge's argument errors) says so.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vesmar_core {

using Message = std::string;

// A result that is dropped unread is a failure nobody hears of, so the compiler refuses to let one go
// unnoticed. They are `std::expected` in every other respect and convert to and from it.
template <class T> class [[nodiscard]] Result : public std::expected<T, Message> {
public:
    using Expected = std::expected<T, Message>;
    using Expected::Expected;
    Result(const Expected& other) : Expected(other) {}
    Result(Expected&& other) : Expected(std::move(other)) {}

    // Compared as `std::expected` is; spelled out so that `std::expected`'s comparison with any other
    // value does not also match a `Result` and make the comparison ambiguous.
    friend constexpr bool operator==(const Result& left, const Result& right) {
        return static_cast<const Expected&>(left) == static_cast<const Expected&>(right);
    }
    template <class Error>
    friend constexpr bool operator==(const Result& left, const std::unexpected<Error>& right) {
        return static_cast<const Expected&>(left) == right;
    }
    template <class Value>
    requires(!std::is_void_v<T> && !std::is_same_v<Value, Result> &&
             !std::is_same_v<Value, Expected>) friend constexpr bool
    operator==(const Result& left, const Value& right) {
        return static_cast<const Expected&>(left) == right;
    }
};
using Status = Result<void>;

inline std::unexpected<Message> fail(std::string_view text) {
    return std::unexpected<Message>(Message(text));
}

struct Description {
    std::string text;
    bool operator==(const Description&) const = default;
    bool operator==(std::string_view other) const { return text == other; }
    // For logs and test failures.
    template <class Stream>
    requires requires(Stream& out, const std::string& text) { out << text; }
    friend Stream& operator<<(Stream& out, const Description& description) {
        out << description.text;
        return out;
    }
};

// A value read from outside, or what is wrong with it.
template <class T> using Described = std::expected<T, Description>;

inline std::unexpected<Description> refuse(std::string text) {
    return std::unexpected<Description>(Description{std::move(text)});
}

// Either kind of error as plain text, for logs and the failures of tests and benchmarks only.
inline const std::string& log_text(const Message& message) {
    return message;
}
inline const std::string& log_text(const Description& description) {
    return description.text;
}

namespace messages {
inline constexpr std::string_view kInvalidVault = "Ongeldige of beschadigde Vesmar-kluis.";
inline constexpr std::string_view kOpenFailed = "Openen mislukt. Controleer je hoofdwachtwoord of back-up.";
inline constexpr std::string_view kEnterPassword = "Vul je hoofdwachtwoord in.";
inline constexpr std::string_view kNewPasswordTooShort =
    "Gebruik minimaal 12 tekens voor je nieuwe hoofdwachtwoord.";
inline constexpr std::string_view kPasswordTooShort = "Gebruik minimaal 12 tekens voor je hoofdwachtwoord.";
inline constexpr std::string_view kConvertBeforeBin =
    "Zet je kluis eerst om (Instellingen) voordat je de prullenbak gebruikt.";
inline constexpr std::string_view kVaultTooLarge = "Je kluis is te groot.";
inline constexpr std::string_view kWrongRecoveryKey =
    "De herstelsleutel klopt niet. Controleer de tekens en probeer het opnieuw.";
inline constexpr std::string_view kNoRecoveryKey = "Deze kluis heeft geen herstelsleutel.";
inline constexpr std::string_view kReplaceRecoveryWithNewKey =
    "Vervang je herstelsleutel met je hoofdwachtwoord en een nieuwe kluissleutel.";
inline constexpr std::string_view kChooseOtherPassword =
    "Kies een ander hoofdwachtwoord dan een wachtwoord dat deze kluis al opent.";
inline constexpr std::string_view kNoMatchingLogin =
    "Voor deze website is geen passende Vesmar-login beschikbaar.";
inline constexpr std::string_view kUpgradeSecurityFirst = "Werk eerst je kluisbeveiliging bij in Vesmar.";
} // namespace messages

// The invalid-vault text, answered by every structural failure of the core.
Message err();

} // namespace vesmar_core
