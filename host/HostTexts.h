// HostTexts: the host's own texts (report labels and the entries the host adds itself), in the two
// languages of the suite's message catalog. Arguments are placed with {0}, {1}, {2}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

enum class Lang { ZhCN, EnUS };

// "zh-CN" or "en-US"; anything else raises UsageError.
Lang ParseLang(std::string_view text);
std::string_view LangName(Lang lang);

enum class Text {
  // Entries.
  kNotFromOrder,
  kStandardFailed,
  kListFailed,
  kSpreadFailed,
  kAllowFailed,
  kCallRaised,
  kAlreadySettled,
  kNothingToReverse,
  kReleaseExceeds,
  kApplyFailed,
  kBadInput,
  kComponentFailed,
  kReceiptGone,
  kReceiptChanged,
  kIssueRowGone,
  kIssueRowNotListed,
  kRowChanged,
  kRowBeyondIssued,
  kRowBeyondIssuedMeanwhile,
  kRowPastZero,
  // Labels.
  kReceipt,
  kSettle,
  kReverse,
  kAdmissible,
  kRefused,
  kApplied,
  kNotApplied,
  kMaterial,
  kFreeItems,
  kStandard,
  kSettled,
  kAmount,
  kItem,
  kQuantity,
  kMaterialFee,
  kRowsUsed,
  kNoRows,
  kNoMaterials,
  kEntries,
  kTotalsLine,
  kOpenIssues,
  kDate,
  kIssued,
  kOpen,
  kUnitCost,
  kVendor,
  kProduct,
  kOrderLine,
  kStandardMaterials,
  kCalls,
  kDemoCreated,
  kDemoUsing,
  kDemoAlreadySettled,
  kDemoClosing,
  kBusinessType,
  kIssueRow,
  kPeriodOf,
  kCallsLine,
  kOk,
  kFailed,
  kKindError,
  kKindEntry,
  kKindRuntime,
  kWithinTolerance,
  kKey,
  kTextColumn,
  kJournal,
  kNoJournal,
  kJournalHeader,
  kHolds,
};

// The key by which a program knows an entry the host adds ("Tarnwick.Host.AlreadySettled"); "" for a
// label.
std::string_view HostTextKey(Text text);

// The text in the language with the arguments placed.
std::string HostText(Lang lang, Text text, const std::vector<std::string>& args = {});

}  // namespace tarnwick::host
