/*
 * Turns the steps and error codes of the entries a job left into the report's words. reasontext
 * names one error: a reason known through reasonof gets its sentence from wordsfor, anything else
 * gets the system's message with its code. leftoverlist writes each entry as the header describes,
 * and advicetext gathers the distinct reasons of all entries into advice lines. The same wordsfor
 * table decides both which reasons count as known and what is said for them.
 */
#include "engine/report.h"

#include <set>

namespace qv {

const char* const unknowncause = "原因は不明ですが、もう一度行うと削除できることがあります。";

namespace {

// What the user is told for a known reason, and what they can do; advice "" gives none.
struct Words {
    const char* reason;
    const char* advice;
};

// The pair is null for none, unknown and other, which have no words of their own; known() depends
// on exactly that.
Words wordsfor(Reason reason) {
    switch (reason) {
        case Reason::denied:
            return {"アクセスが拒否されました（権限がありません）。", "所有者か管理者に削除を依頼してください。"};
        case Reason::inuse:
            return {"ほかのプログラムが使用中です。", "使っているプログラムを閉じてから、もう一度行ってください。"};
        case Reason::readonly:
            return {"読み取り専用のファイルシステムまたはメディアにあります。",
                    "書き込みできるようにしてから、もう一度行ってください。"};
        case Reason::notfound:
            return {"見つかりません。", "すでに移動または削除されていないか、場所を確かめてください。"};
        case Reason::nospace:
            return {"ディスクの空き容量が足りません。", "空き容量を増やしてから、もう一度行ってください。"};
        case Reason::toolong:
            return {"名前またはパスが長すぎます。", "名前を短くするか浅いフォルダに移してから、もう一度行ってください。"};
        case Reason::otherfs:
            return {"マウントポイントか、別のファイルシステムにあります。",
                    "マウント先の中身は、そのファイルシステムで直接選んでください。"};
        case Reason::changed:
            return {"処理中に変更されたか、別のものに置き換えられました。",
                    "今そこにあるものを確かめてから、もう一度行ってください。"};
        case Reason::notempty:
            // The entries left inside it bring their own advice.
            return {"中に削除できなかったものが残っています。", ""};
        case Reason::none:
        case Reason::unknown:
        case Reason::other: break;
    }
    return {nullptr, nullptr};
}

// Reason::none counts as unknown too, so an entry whose error is 0 makes advicetext give
// unknowncause.
bool known(Reason reason) { return wordsfor(reason).reason != nullptr; }

// The step, as the report names it: 「上書き」, 「削除」 for a file, 「フォルダの削除」 for a folder...
std::string steptext(Step step, bool folder) {
    switch (step) {
        case Step::collection: return "確認";
        case Step::overwrite: return "上書き";
        case Step::flush: return "書き出し";
        case Step::cut: return "切り詰め";
        case Step::rename: return "名前の変更";
        case Step::remove: return folder ? "フォルダの削除" : "削除";
    }
    // Reached only for a Step value outside those listed; the step's brackets are then left empty.
    return {};
}

}  // namespace

std::string reasontext(std::int32_t error) {
    const Reason reason = reasonof(error);
    if (known(reason)) return wordsfor(reason).reason;
    // The code follows the message in decimal, so the user can quote it even when the message is
    // vague.
    const std::string message = systemmessage(error);
    if (message.empty()) return "原因は不明です。";
    return message + "（エラー " + std::to_string(error) + "）";
}

std::string leftoverlist(const std::vector<Leftover>& leftovers) {
    std::string text;
    for (const Leftover& entry : leftovers) {
        text += entry.known + "\r\n";
        if (!entry.now.empty()) text += "　今の名前：" + entry.now + "\r\n";
        text += "　［" + steptext(entry.step, entry.folder) + "］" + reasontext(entry.error) + "\r\n";
    }
    return text;
}

std::string advicetext(const std::vector<Leftover>& leftovers) {
    // A set holds each reason once and in the order Reason declares them, so advice comes out once
    // for any number of entries sharing it, in a fixed order.
    std::set<Reason> reasons;
    for (const Leftover& entry : leftovers) {
        const Reason reason = reasonof(entry.error);
        // One entry with an unknown reason outweighs every known one: no partial advice is given.
        if (!known(reason)) return unknowncause;
        reasons.insert(reason);
    }
    std::string text;
    for (const Reason reason : reasons) {
        const std::string advice = wordsfor(reason).advice;
        if (!advice.empty()) text += (text.empty() ? "" : "\r\n") + advice;
    }
    // Only folders that still hold something, with nothing inside them reported.
    if (text.empty() && !reasons.empty()) text = "フォルダの中身を確かめてから、もう一度行ってください。";
    // With no entries at all the set stays empty, so the result is unknowncause.
    return text.empty() ? unknowncause : text;
}

}  // namespace qv
