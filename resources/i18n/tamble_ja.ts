<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="common.about %@"><source>About %@</source><translation>約 %@</translation></message>
    <message id="editor.output.edited_name %@"><source>%@ (edited)</source><translation>%@（編集済み）</translation></message>
    <message id="main.group.audio"><source>Audio</source><translation>オーディオ</translation></message>
    <message id="main.group.images"><source>Images</source><translation>画像</translation></message>
    <message id="main.group.pdfs"><source>PDFs</source><translation>PDF</translation></message>
    <message id="main.group.videos"><source>Videos</source><translation>ビデオ</translation></message>
    <message id="main.target.format_and_preset %@ %@"><source>%@ · %@</source><translation>%@ · %@</translation></message>
    <message id="main.target.keep_source"><source>Same format</source><translation>同じ形式</translation></message>
    <message id="note.gif_shortened %lld"><source>GIF shortened to the first %lld s</source><translation>GIF を最初の %lld 秒に短縮しました</translation></message>
    <message id="pdf.profile.archive"><source>Archive</source><translation>アーカイブ用</translation></message>
    <message id="pdf.profile.email"><source>Email</source><translation>メール用</translation></message>
    <message id="pdf.profile.print"><source>Print</source><translation>印刷用</translation></message>
    <message id="pdf.profile.screen"><source>Screen</source><translation>画面表示用</translation></message>
    <message id="preset.audio_share.blurb"><source>Audio as M4A at 192 kbps.</source><translation>音声を192 kbpsのM4Aに。</translation></message>
    <message id="preset.audio_share.name"><source>Share Audio</source><translation>音声を共有</translation></message>
    <message id="preset.copy_suffix %@"><source>%@ copy</source><translation>%@ のコピー</translation></message>
    <message id="preset.editor.pages_as %@"><source>Pages as %@</source><translation>ページを%@に</translation></message>
    <message id="preset.email.blurb"><source>JPEG under 18 MB with location removed, in sRGB.</source><translation>位置情報を削除した18 MB未満のsRGB JPEG。</translation></message>
    <message id="preset.email.name"><source>Email Photos</source><translation>メール用写真</translation></message>
    <message id="preset.extract_audio.blurb"><source>The sound of a video as M4A at 256 kbps.</source><translation>動画の音声を256 kbpsのM4Aで保存。</translation></message>
    <message id="preset.extract_audio.name"><source>Extract Audio</source><translation>音声を抽出</translation></message>
    <message id="preset.heic_to_jpeg.blurb"><source>HEIC and HEIF photos as JPEG beside the originals.</source><translation>HEICとHEIFの写真を元のファイルの隣にJPEGで保存。</translation></message>
    <message id="preset.heic_to_jpeg.name"><source>HEIC to JPEG</source><translation>HEICをJPEGに</translation></message>
    <message id="preset.images_to_pdf.blurb"><source>Images and PDFs combined into one PDF, in the order given.</source><translation>画像とPDFを指定の順に1つのPDFへまとめます。</translation></message>
    <message id="preset.images_to_pdf.name"><source>Combine into PDF</source><translation>1つのPDFにまとめる</translation></message>
    <message id="preset.raw_to_jpeg.blurb"><source>Camera raw files as JPEG, long edge 3000, in sRGB.</source><translation>カメラのRAWファイルを長辺3000のsRGB JPEGに。</translation></message>
    <message id="preset.raw_to_jpeg.name"><source>RAW to JPEG</source><translation>RAWをJPEGに</translation></message>
    <message id="preset.remux.blurb"><source>Repackages video as MP4, keeping the streams where it can.</source><translation>可能な限りストリームを保ったまま動画をMP4に詰め替えます。</translation></message>
    <message id="preset.remux.name"><source>Remux to MP4</source><translation>MP4に再格納</translation></message>
    <message id="preset.screenshot.blurb"><source>Half-size JPEG with all metadata removed.</source><translation>メタデータをすべて削除した半分のサイズのJPEG。</translation></message>
    <message id="preset.screenshot.name"><source>Screenshots</source><translation>スクリーンショット</translation></message>
    <message id="preset.shrink_pdf.blurb"><source>Recompresses the images inside PDFs at 144 dpi for sharing.</source><translation>共有用にPDF内の画像を144 dpiで再圧縮。</translation></message>
    <message id="preset.shrink_pdf.name"><source>Shrink PDF</source><translation>PDFを縮小</translation></message>
    <message id="preset.to_png.blurb"><source>Lossless PNG copies beside the originals.</source><translation>元のファイルの隣に可逆圧縮のPNGコピーを作成。</translation></message>
    <message id="preset.to_png.name"><source>To PNG</source><translation>PNGに</translation></message>
    <message id="preset.video_gif.blurb"><source>The first 10 seconds as a 480-pixel GIF at 10 frames per second.</source><translation>最初の10秒を毎秒10フレーム・480ピクセルのGIFに。</translation></message>
    <message id="preset.video_gif.name"><source>Video to GIF</source><translation>動画をGIFに</translation></message>
    <message id="preset.video_send.blurb"><source>H.264 MP4 under 14 MB, up to 1280 pixels and 30 fps.</source><translation>14 MB未満、最大1280ピクセル・30 fpsのH.264 MP4。</translation></message>
    <message id="preset.video_send.name"><source>Send Video</source><translation>動画を送信</translation></message>
    <message id="preset.video_web.blurb"><source>H.264 MP4 up to 1920 pixels with all metadata removed.</source><translation>メタデータをすべて削除した最大1920ピクセルのH.264 MP4。</translation></message>
    <message id="preset.video_web.name"><source>Web Video</source><translation>Web用動画</translation></message>
    <message id="preset.web_image.blurb"><source>JPEG at quality 80, long edge 1920, all metadata removed.</source><translation>品質80、長辺1920、メタデータをすべて削除したJPEG。</translation></message>
    <message id="preset.web_image.name"><source>Web Image</source><translation>Web用画像</translation></message>
    <message id="settings.presets.default_audio"><source>Default for audio</source><translation>オーディオのデフォルト</translation></message>
    <message id="settings.presets.default_image"><source>Default for images</source><translation>画像のデフォルト</translation></message>
    <message id="settings.presets.default_pdf"><source>Default for PDFs</source><translation>PDFのデフォルト</translation></message>
    <message id="settings.presets.default_video"><source>Default for videos</source><translation>ビデオのデフォルト</translation></message>
    <message id="skip.already_converted"><source>Already converted with this preset</source><translation>このプリセットで変換済みです</translation></message>
    <message id="skip.already_small_enough"><source>Already as small as it gets</source><translation>これ以上小さくなりません</translation></message>
    <message id="skip.cancelled"><source>Cancelled</source><translation>キャンセルしました</translation></message>
    <message id="skip.clip_too_long %lld"><source>Too long for a GIF (over %lld s)</source><translation>GIF にするには長すぎます（%lld 秒超）</translation></message>
    <message id="skip.corrupt_source"><source>The file is damaged</source><translation>ファイルが破損しています</translation></message>
    <message id="skip.destination_unavailable"><source>The file or folder is no longer available</source><translation>ファイルまたはフォルダが見つかりません</translation></message>
    <message id="skip.disk_full"><source>The disk is full</source><translation>ディスクがいっぱいです</translation></message>
    <message id="skip.drm_protected"><source>The media is copy-protected</source><translation>コピー保護されたメディアです</translation></message>
    <message id="skip.encrypted_pdf"><source>The PDF is password-protected</source><translation>PDF はパスワードで保護されています</translation></message>
    <message id="skip.file_busy"><source>The file is in use</source><translation>ファイルが使用中です</translation></message>
    <message id="skip.io_failure"><source>Couldn’t read or write the file</source><translation>ファイルを読み書きできませんでした</translation></message>
    <message id="skip.no_audio_track"><source>No audio track</source><translation>音声トラックがありません</translation></message>
    <message id="skip.no_video_track"><source>No video track</source><translation>映像トラックがありません</translation></message>
    <message id="skip.not_this_preset %@"><source>This preset doesn’t take %@ files</source><translation>このプリセットは %@ ファイルを扱いません</translation></message>
    <message id="skip.original_not_replaced"><source>Converted, but the original couldn’t be replaced</source><translation>変換しましたが、元のファイルを置き換えられませんでした</translation></message>
    <message id="skip.pdf_attachments"><source>The PDF has attached files that would be lost</source><translation>PDF に添付ファイルがあり、変換すると失われます</translation></message>
    <message id="skip.permission_denied"><source>Permission denied</source><translation>アクセスが拒否されました</translation></message>
    <message id="skip.remux_not_possible"><source>The streams couldn’t be copied as they are</source><translation>ストリームをそのままコピーできませんでした</translation></message>
    <message id="skip.signed_pdf"><source>The PDF is signed; converting it would break the signature</source><translation>署名付きの PDF です。変換すると署名が無効になります</translation></message>
    <message id="skip.single_frame_only %lld"><source>Only %lld frames, nothing to animate</source><translation>フレームが %lld 枚しかなく、アニメーションにできません</translation></message>
    <message id="skip.target_unreachable"><source>Couldn’t get under the target size</source><translation>目標サイズに収まりませんでした</translation></message>
    <message id="skip.timed_out"><source>Took too long and was stopped</source><translation>時間がかかりすぎたため中止しました</translation></message>
    <message id="skip.too_large %@"><source>Too large (%@)</source><translation>大きすぎます（%@）</translation></message>
    <message id="skip.tracks_dropped %@"><source>%@ not carried over</source><translation>%@ は引き継がれませんでした</translation></message>
    <message id="skip.unsupported %@"><source>%@ files aren’t supported</source><translation>%@ ファイルには対応していません</translation></message>
    <message id="summary.source.audio"><source>audio</source><translation>オーディオ</translation></message>
    <message id="summary.source.images"><source>images</source><translation>画像</translation></message>
    <message id="summary.source.pdfs"><source>PDFs</source><translation>PDF</translation></message>
    <message id="summary.source.videos"><source>videos</source><translation>ビデオ</translation></message>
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
    <message id="note.track.alpha">
        <source>Transparency (alpha channel) is not kept</source>
        <translation>透明度（アルファチャンネル）は保持されません</translation>
    </message>
    <message id="note.track.unreadable_sound">
        <source>Unreadable sound tracks are left out</source>
        <translation>読み取れない音声トラックは含まれません</translation>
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
