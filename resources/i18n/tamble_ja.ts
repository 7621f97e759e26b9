<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="common.about %@">
        <source>About %@</source>
        <translation>約 %@</translation>
    </message>
    <message id="main.target.format_and_preset %@ %@">
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message id="main.target.keep_source">
        <source>Same format</source>
        <translation>同じ形式</translation>
    </message>
    <message id="note.gif_shortened %lld">
        <source>GIF shortened to the first %lld s</source>
        <translation>GIF を最初の %lld 秒に短縮しました</translation>
    </message>
    <message id="pdf.profile.archive">
        <source>Archive</source>
        <translation>アーカイブ用</translation>
    </message>
    <message id="pdf.profile.email">
        <source>Email</source>
        <translation>メール用</translation>
    </message>
    <message id="pdf.profile.print">
        <source>Print</source>
        <translation>印刷用</translation>
    </message>
    <message id="pdf.profile.screen">
        <source>Screen</source>
        <translation>画面表示用</translation>
    </message>
    <message id="preset.editor.pages_as %@">
        <source>Pages as %@</source>
        <translation>ページを%@に</translation>
    </message>
    <message id="skip.already_converted">
        <source>Already converted with this preset</source>
        <translation>このプリセットで変換済みです</translation>
    </message>
    <message id="skip.already_small_enough">
        <source>Already as small as it gets</source>
        <translation>これ以上小さくなりません</translation>
    </message>
    <message id="skip.cancelled">
        <source>Cancelled</source>
        <translation>キャンセルしました</translation>
    </message>
    <message id="skip.clip_too_long %lld">
        <source>Too long for a GIF (over %lld s)</source>
        <translation>GIF にするには長すぎます（%lld 秒超）</translation>
    </message>
    <message id="skip.corrupt_source">
        <source>The file is damaged</source>
        <translation>ファイルが破損しています</translation>
    </message>
    <message id="skip.destination_unavailable">
        <source>The file or folder is no longer available</source>
        <translation>ファイルまたはフォルダが見つかりません</translation>
    </message>
    <message id="skip.disk_full">
        <source>The disk is full</source>
        <translation>ディスクがいっぱいです</translation>
    </message>
    <message id="skip.drm_protected">
        <source>The media is copy-protected</source>
        <translation>コピー保護されたメディアです</translation>
    </message>
    <message id="skip.encrypted_pdf">
        <source>The PDF is password-protected</source>
        <translation>PDF はパスワードで保護されています</translation>
    </message>
    <message id="skip.file_busy">
        <source>The file is in use</source>
        <translation>ファイルが使用中です</translation>
    </message>
    <message id="skip.io_failure">
        <source>Couldn’t read or write the file</source>
        <translation>ファイルを読み書きできませんでした</translation>
    </message>
    <message id="skip.no_audio_track">
        <source>No audio track</source>
        <translation>音声トラックがありません</translation>
    </message>
    <message id="skip.no_video_track">
        <source>No video track</source>
        <translation>映像トラックがありません</translation>
    </message>
    <message id="skip.not_this_preset %@">
        <source>This preset doesn’t take %@ files</source>
        <translation>このプリセットは %@ ファイルを扱いません</translation>
    </message>
    <message id="skip.original_not_replaced">
        <source>Converted, but the original couldn’t be replaced</source>
        <translation>変換しましたが、元のファイルを置き換えられませんでした</translation>
    </message>
    <message id="skip.pdf_attachments">
        <source>The PDF has attached files that would be lost</source>
        <translation>PDF に添付ファイルがあり、変換すると失われます</translation>
    </message>
    <message id="skip.permission_denied">
        <source>Permission denied</source>
        <translation>アクセスが拒否されました</translation>
    </message>
    <message id="skip.remux_not_possible">
        <source>The streams couldn’t be copied as they are</source>
        <translation>ストリームをそのままコピーできませんでした</translation>
    </message>
    <message id="skip.signed_pdf">
        <source>The PDF is signed; converting it would break the signature</source>
        <translation>署名付きの PDF です。変換すると署名が無効になります</translation>
    </message>
    <message id="skip.single_frame_only %lld">
        <source>Only %lld frames, nothing to animate</source>
        <translation>フレームが %lld 枚しかなく、アニメーションにできません</translation>
    </message>
    <message id="skip.target_unreachable">
        <source>Couldn’t get under the target size</source>
        <translation>目標サイズに収まりませんでした</translation>
    </message>
    <message id="skip.timed_out">
        <source>Took too long and was stopped</source>
        <translation>時間がかかりすぎたため中止しました</translation>
    </message>
    <message id="skip.too_large %@">
        <source>Too large (%@)</source>
        <translation>大きすぎます（%@）</translation>
    </message>
    <message id="skip.tracks_dropped %@">
        <source>%@ not carried over</source>
        <translation>%@ は引き継がれませんでした</translation>
    </message>
    <message id="skip.unsupported %@">
        <source>%@ files aren’t supported</source>
        <translation>%@ ファイルには対応していません</translation>
    </message>
</context>
</TS>
