// The program's messages to the user, each text once: the lines the window
// writes to its log list. Every text is UTF-8 and must stay byte for byte as
// it is, since users and tests read these exact lines.
//
// A text with a value in it is a wxString::Format format (formatMessage in
// messages/log_message.h): %s a text (a path, a position, a chunk id, a
// reason), %d an int, %lld a long long, %zu a size_t. The file name or
// reason put into a %s is an argument, never part of the format, so a '%'
// in it is shown as it stands.
//
// No wxWidgets here: the table is plain data, so any layer (the panels in
// canvas/, the frame in app/, a test) can include it without depending on
// another.
#pragma once

namespace msg {

// Loading a sound file.
inline constexpr char kChooseWavFile[] = "wav フォーマットのファイルを選択してください。";
inline constexpr char kLoadingFile[] = "%s を読み込みます。";  // %s: the path
inline constexpr char kNoMemory[] = "記憶領域の確保に失敗しました。";
inline constexpr char kReadFailed[] = "ファイルの読み込みに失敗しました。";
// %d: the samples one analysis span needs.
inline constexpr char kSoundTooShort[] =
    "音声が短すぎます。解析幅 (%d サンプル) に足りないため、読み込みを中止しました。";
inline constexpr char kParametersInconsistent[] = "パラメータに不整合がありました。";
inline constexpr char kShowingParameters[] = "パラメータを表示します。";
inline constexpr char kShowingData[] = "データを表示します。";

// Opening any recording through the audio import (menu, drop, command line).
inline constexpr char kChooseAudioFile[] = "音声ファイルを選択してください。";
// %zu: the files dropped, then the files left.
inline constexpr char kDroppedFilesLeft[] =
    "%zu 個のファイルがドロップされました。最初のファイルだけを読み込み、残りの %zu "
    "個は読み込みません。";
inline constexpr char kNotLoadedDuringRun[] =
    "%s は読み込みません。解析の実行中です。";       // %s: the path
inline constexpr char kImportReason[] = "理由: %s";  // %s: the import's reason
// What an import read: kImportHeld of format, kImportBitDepth (or nothing for
// a lossy codec), rate and channels, inside kImportReadAsIs or kImportConverted.
inline constexpr char kImportBitDepth[] = "%d ビット、";
inline constexpr char kImportHeld[] = "%s (%s%d Hz、%d チャンネル)";
inline constexpr char kImportReadAsIs[] = "%s をそのまま読み込みました。";
inline constexpr char kImportConverted[] = "%s を 16 ビットのサンプルに変換しました。";

// Why the WAV reader refused a file: the line after kReadFailed. %s in a
// chunk text is the chunk id as found; %lld a byte, frame, channel or bit
// count.
inline constexpr char kRefusedNotFound[] = "ファイルが見つかりません。";
inline constexpr char kRefusedNoPermission[] = "ファイルを読む権限がありません。";
inline constexpr char kRefusedNotOpened[] = "ファイルを開けませんでした（%s）。";  // %s: the reason
inline constexpr char kRefusedDirectory[] =
    "選択されたのはフォルダです。ファイルを選択してください。";
// %lld: the file's bytes, then the bytes a header needs.
inline constexpr char kRefusedTooShort[] =
    "ファイルが短すぎます（%lld バイト）。WAV のヘッダには %lld バイト必要です。";
inline constexpr char kRefusedNotRiff[] = "RIFF 形式のファイルではありません（先頭は「%s」）。";
inline constexpr char kRefusedNotWave[] =
    "WAVE 形式のファイルではありません（RIFF の種類は「%s」）。";
inline constexpr char kRefusedNoFormatChunk[] =
    "fmt チャンクがありません（12 バイト目は「%s」チャンク）。";
inline constexpr char kRefusedChannelCount[] =
    "チャンネル数が %lld です。読み込めるのは 1 チャンネルか 2 チャンネルのファイルです。";
inline constexpr char kRefusedBitDepth[] =
    "量子化ビット数が %lld ビットです。読み込めるのは 16 ビットのファイルです。";
inline constexpr char kRefusedFormatChunkSize[] =
    "fmt チャンクが %lld バイトです。読み込めるのは 16 バイトの fmt チャンクの直後に data "
    "チャンクが続くファイルです。";
inline constexpr char kRefusedNoDataChunk[] =
    "fmt チャンクの直後に data チャンクではなく「%s」チャンクがあります。";
// %lld: the bytes the data chunk states, then the bytes left in the file.
inline constexpr char kRefusedDataBeyondFile[] =
    "data チャンクのサイズ（%lld バイト）がファイルの残り（%lld バイト）を超えています。";
// %lld: the bytes stated, then the bytes found.
inline constexpr char kRefusedDataIncomplete[] =
    "データが途中で終わっています（%lld バイト中 %lld バイト）。";
inline constexpr char kRefusedNoDataMemory[] =
    "データ（%lld バイト）を読み込む記憶領域を確保できませんでした。";
inline constexpr char kRefusedNoSampleMemory[] =
    "サンプル（%lld フレーム）の記憶領域を確保できませんでした。";
inline constexpr char kRefusedNoNameMemory[] = "ファイル名の記憶領域を確保できませんでした。";
inline constexpr char kRefusedUnknown[] = "原因は分かりませんでした。";

// Confirming the parameter block.
inline constexpr char kCheckingParameters[] = "パラメータを確認します。";
inline constexpr char kParametersChecked[] = "パラメータを確認しました。";
inline constexpr char kSsftSizeWrong[] = "[Ssftsize]に誤りがあるようです。パラメータを戻します。";
inline constexpr char kSsftSizeNotBlockSize[] =
    "[Ssftsize]に誤りがあるようです。[Ssftsize]は 512 1024 2048 4096 8192 16384 32768 "
    "のいずれかにしてください。パラメータを戻します。";
inline constexpr char kIntervalWrong[] = "[Interval]に誤りがあるようです。パラメータを戻します。";
inline constexpr char kRepeatTimesWrong[] =
    "[RepeatTimes]に誤りがあるようです。パラメータを戻します。";
inline constexpr char kNoiseWrong[] =
    "[NoiseParameter]に誤りがあるようです。パラメータを戻します。";
inline constexpr char kFreqLowWrong[] =
    "[FreqrRnage]の下限値に誤りがあるようです。パラメータを戻します。";
inline constexpr char kFreqHighWrong[] =
    "[FreqrRnage]の上限値に誤りがあるようです。パラメータを戻します。";
inline constexpr char kDbLowWrong[] =
    "[dBRnage]の下限値に誤りがあるようです。パラメータを戻します。";
inline constexpr char kDbHighWrong[] =
    "[dBRnage]の上限値に誤りがあるようです。パラメータを戻します。";
inline constexpr char kRangesInconsistent[] =
    "[FreqrRnage]か[dBRnage]に不整合がありました。パラメータを戻します。";
// The span of all blocks does not fit the loaded stretch: the block is restored.
inline constexpr char kSpanTooLongRestoring[] =
    "[ExcutionSize]が所定のサイズを超えました。パラメータを戻します。";
// The work memory could not be sized for the new values.
inline constexpr char kSpanTooLong[] = "[ExcutionSize]が所定のサイズを超えました。";
// %s: the position text of the span's new place.
inline constexpr char kMovedForRecalculation[] = "リソースの再計算が必要なため %s に移動しました。";

// Navigation.
inline constexpr char kMovedTo[] = "%s に移動しました。";  // %s: the position text
inline constexpr char kDataRedrawn[] = "データを再描画しました。";

// Choosing the playback range with the mouse.
inline constexpr char kSelectionStarted[] = "再生位置の設定を開始します。";
inline constexpr char kSelectionEnded[] = "再生位置の設定を終了します。";
inline constexpr char kSelectionReset[] = "再生幅が小さいため、再生位置の初期化と判断しました。";
inline constexpr char kSelectionSet[] = "再生位置を設定しました。";

// Playback.
inline constexpr char kPlaybackFailed[] = "再生に失敗しました（%s）。";  // %s: the reason
// %d: the sound's sampling rate; %s: why the player cannot take it.
inline constexpr char kRateNotPlayable[] =
    "サンプリング周波数 %d Hz の音声は再生できません（%s）。";

// File > Export: the spectra, a run's spectrograms, the panels' pictures.
// %s: what was written (a path, or a prefix with its pattern).
inline constexpr char kExportWritten[] = "%s に書き出しました。";
// %s: the reason, "PATH: what went wrong"; nothing was left behind.
inline constexpr char kExportFailed[] = "書き出しに失敗しました（%s）。";
inline constexpr char kExportNothingLoaded[] = "書き出すデータがありません。音声ファイルを読み込んでください。";
inline constexpr char kExportNoRun[] =
    "書き出すスペクトログラムがありません。先に SSFT 計算を実行してください。";

// The background analysis run.
inline constexpr char kRunStarted[] = "SSFT処理を開始しました。";
inline constexpr char kRunStopped[] = "SSFT処理を中断しました。";
inline constexpr char kRunFinished[] = "SSFT処理を終了しました。";
// An error line: the worker thread could not be created or started.
inline constexpr char kThreadNotCreated[] = "Can't create thread!";

}  // namespace msg
