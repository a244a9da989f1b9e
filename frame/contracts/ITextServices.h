// LanguageService, StringResource, MessageFormatter: the suite's text services, through which the
// component turns message keys into texts in the user's language. The project ships suite/MessageCatalog.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Object.h"
#include "platform/automation/Variant.h"

namespace tarnwick::frame {

class StringResource : public virtual automation::Object {
 public:
  // The text of a message key; never empty (an unknown key gives a text naming the key).
  virtual std::string GetString(std::string_view key) = 0;
};
using StringResourceRef = std::shared_ptr<StringResource>;

class LanguageService : public virtual automation::Object {
 public:
  virtual StringResourceRef GetStringResource() = 0;
};
using LanguageServiceRef = std::shared_ptr<LanguageService>;

class MessageFormatter : public virtual automation::Object {
 public:
  // The text of a key with the arguments placed into it ({0}, {1}, ...).
  virtual std::string FormatMessage(std::string_view key, const std::vector<automation::Variant>& args) = 0;
};
using MessageFormatterRef = std::shared_ptr<MessageFormatter>;

}  // namespace tarnwick::frame
