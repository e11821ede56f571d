// The log texts of the window, byte for byte. The GUI tests compare log
// lines with the names of messages/messages.h; this table pins the bytes
// behind those names, written out once more here on purpose, so that an
// edit of a text in the table fails here instead of passing everywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "messages/messages.h"

namespace {

// One row of the table. The three pointers refer to string literals and to constants of the
// message header, so a row owns nothing. name is used only to tell which row failed.
struct Pinned {
    const char* name;
    const char* text;      // the table's text
    const char* expected;  // the window's text
};

// #name turns the constant's name into a string, and msg::name reads the constant itself. The name
// shown on failure therefore cannot drift from the text compared: PIN(kMovedTo, "...") becomes
// {"kMovedTo", msg::kMovedTo, "..."}. A name that the header does not have fails to compile.
#define PIN(name, expected)        \
    Pinned                         \
    {                              \
#name, msg::name, expected \
    }

TEST(Messages, TextsAreTheWindowsOwnAndEachIsWrittenOnce)
{
    // Placeholders such as %s, %d, %zu and %lld are compared as plain characters; nothing is
    // formatted here. Changing the kind or order of an argument in a text thus fails too, a hint
    // that the calls passing those arguments need the same change. Where an expected text spans
    // two lines, the compiler joins the literals without adding a character. A new message is
    // checked only once it has a row here, so add one together with the constant.
    const Pinned pinned[] = {
        PIN(kChooseWavFile, "wav フォーマットのファイルを選択してください。"),
        PIN(kLoadingFile, "%s を読み込みます。"),
        PIN(kNoMemory, "記憶領域の確保に失敗しました。"),
        PIN(kReadFailed, "ファイルの読み込みに失敗しました。"),
        PIN(kSoundTooShort,
            "音声が短すぎます。解析幅 (%d サンプル) に足りないため、読み込みを中止しました。"),
        PIN(kParametersInconsistent, "パラメータに不整合がありました。"),
        PIN(kShowingParameters, "パラメータを表示します。"),
        PIN(kShowingData, "データを表示します。"),
        PIN(kChooseAudioFile, "音声ファイルを選択してください。"),
        PIN(kDroppedFilesLeft,
            "%zu 個のファイルがドロップされました。最初のファイルだけを読み込み、残りの %zu "
            "個は読み込みません。"),
        PIN(kNotLoadedDuringRun, "%s は読み込みません。解析の実行中です。"),
        PIN(kImportReason, "理由: %s"),
        PIN(kImportBitDepth, "%d ビット、"),
        PIN(kImportHeld, "%s (%s%d Hz、%d チャンネル)"),
        PIN(kImportReadAsIs, "%s をそのまま読み込みました。"),
        PIN(kImportConverted, "%s を 16 ビットのサンプルに変換しました。"),
        PIN(kRefusedNotFound, "ファイルが見つかりません。"),
        PIN(kRefusedNoPermission, "ファイルを読む権限がありません。"),
        PIN(kRefusedNotOpened, "ファイルを開けませんでした（%s）。"),
        PIN(kRefusedDirectory, "選択されたのはフォルダです。ファイルを選択してください。"),
        PIN(kRefusedTooShort,
            "ファイルが短すぎます（%lld バイト）。WAV のヘッダには %lld バイト必要です。"),
        PIN(kRefusedNotRiff, "RIFF 形式のファイルではありません（先頭は「%s」）。"),
        PIN(kRefusedNotWave, "WAVE 形式のファイルではありません（RIFF の種類は「%s」）。"),
        PIN(kRefusedNoFormatChunk, "fmt チャンクがありません（12 バイト目は「%s」チャンク）。"),
        PIN(kRefusedChannelCount,
            "チャンネル数が %lld です。読み込めるのは 1 チャンネルか 2 チャンネルのファイルです。"),
        PIN(kRefusedBitDepth,
            "量子化ビット数が %lld ビットです。読み込めるのは 16 ビットのファイルです。"),
        PIN(kRefusedFormatChunkSize,
            "fmt チャンクが %lld バイトです。読み込めるのは 16 バイトの fmt チャンクの直後に data "
            "チャンクが続くファイルです。"),
        PIN(kRefusedNoDataChunk,
            "fmt チャンクの直後に data チャンクではなく「%s」チャンクがあります。"),
        PIN(kRefusedDataBeyondFile,
            "data チャンクのサイズ（%lld バイト）がファイルの残り（%lld バイト）を超えています。"),
        PIN(kRefusedDataIncomplete, "データが途中で終わっています（%lld バイト中 %lld バイト）。"),
        PIN(kRefusedNoDataMemory,
            "データ（%lld バイト）を読み込む記憶領域を確保できませんでした。"),
        PIN(kRefusedNoSampleMemory, "サンプル（%lld フレーム）の記憶領域を確保できませんでした。"),
        PIN(kRefusedNoNameMemory, "ファイル名の記憶領域を確保できませんでした。"),
        PIN(kRefusedUnknown, "原因は分かりませんでした。"),
        PIN(kCheckingParameters, "パラメータを確認します。"),
        PIN(kParametersChecked, "パラメータを確認しました。"),
        PIN(kSsftSizeWrong, "[Ssftsize]に誤りがあるようです。パラメータを戻します。"),
        PIN(kSsftSizeNotBlockSize,
            "[Ssftsize]に誤りがあるようです。[Ssftsize]は 512 1024 2048 4096 8192 16384 32768 "
            "のいずれかにしてください。パラメータを戻します。"),
        PIN(kIntervalWrong, "[Interval]に誤りがあるようです。パラメータを戻します。"),
        PIN(kRepeatTimesWrong, "[RepeatTimes]に誤りがあるようです。パラメータを戻します。"),
        PIN(kNoiseWrong, "[NoiseParameter]に誤りがあるようです。パラメータを戻します。"),
        PIN(kFreqLowWrong, "[FreqrRnage]の下限値に誤りがあるようです。パラメータを戻します。"),
        PIN(kFreqHighWrong, "[FreqrRnage]の上限値に誤りがあるようです。パラメータを戻します。"),
        PIN(kDbLowWrong, "[dBRnage]の下限値に誤りがあるようです。パラメータを戻します。"),
        PIN(kDbHighWrong, "[dBRnage]の上限値に誤りがあるようです。パラメータを戻します。"),
        PIN(kRangesInconsistent,
            "[FreqrRnage]か[dBRnage]に不整合がありました。パラメータを戻します。"),
        PIN(kSpanTooLongRestoring,
            "[ExcutionSize]が所定のサイズを超えました。パラメータを戻します。"),
        PIN(kSpanTooLong, "[ExcutionSize]が所定のサイズを超えました。"),
        PIN(kMovedForRecalculation, "リソースの再計算が必要なため %s に移動しました。"),
        PIN(kMovedTo, "%s に移動しました。"),
        PIN(kDataRedrawn, "データを再描画しました。"),
        PIN(kSelectionStarted, "再生位置の設定を開始します。"),
        PIN(kSelectionEnded, "再生位置の設定を終了します。"),
        PIN(kSelectionReset, "再生幅が小さいため、再生位置の初期化と判断しました。"),
        PIN(kSelectionSet, "再生位置を設定しました。"),
        PIN(kPlaybackFailed, "再生に失敗しました（%s）。"),
        PIN(kRateNotPlayable, "サンプリング周波数 %d Hz の音声は再生できません（%s）。"),
        PIN(kRunStarted, "SSFT処理を開始しました。"),
        PIN(kRunStopped, "SSFT処理を中断しました。"),
        PIN(kRunFinished, "SSFT処理を終了しました。"),
        PIN(kThreadNotCreated, "Can't create thread!"),
    };
    // The set holds std::string and not pointers, so two constants with equal contents count as
    // equal wherever they are stored.
    std::set<std::string> seen;
    for (const Pinned& p : pinned) {
        // Adds the constant's name to each failure in this round of the loop; the texts alone
        // would not say which row they belong to.
        SCOPED_TRACE(p.name);
        // EXPECT_STREQ compares the characters up to the terminating zero. EXPECT_EQ on two char
        // pointers would compare addresses.
        EXPECT_STREQ(p.text, p.expected);
        // insert() returns a pair whose second member is false when the text was already in the
        // set. Rows are taken in table order, so the later of two equal texts is the one reported.
        EXPECT_TRUE(seen.insert(p.text).second) << "the same text under two names";
    }
}

#undef PIN

}  // namespace
