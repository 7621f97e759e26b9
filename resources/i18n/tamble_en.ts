<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="common.about %@"><source>About %@</source><translation>About %@</translation></message>
    <message id="editor.output.edited_name %@"><source>%@ (edited)</source><translation>%@ (edited)</translation></message>
    <message id="main.group.audio"><source>Audio</source><translation>Audio</translation></message>
    <message id="main.group.images"><source>Images</source><translation>Images</translation></message>
    <message id="main.group.pdfs"><source>PDFs</source><translation>PDFs</translation></message>
    <message id="main.group.videos"><source>Videos</source><translation>Videos</translation></message>
    <message id="main.target.format_and_preset %@ %@"><source>%@ · %@</source><translation>%@ · %@</translation></message>
    <message id="main.target.keep_source"><source>Same format</source><translation>Same format</translation></message>
    <message id="note.gif_shortened %lld"><source>GIF shortened to the first %lld s</source><translation>GIF shortened to the first %lld s</translation></message>
    <message id="pdf.profile.archive"><source>Archive</source><translation>Archive</translation></message>
    <message id="pdf.profile.email"><source>Email</source><translation>Email</translation></message>
    <message id="pdf.profile.print"><source>Print</source><translation>Print</translation></message>
    <message id="pdf.profile.screen"><source>Screen</source><translation>Screen</translation></message>
    <message id="preset.audio_share.blurb"><source>Audio as M4A at 192 kbps.</source><translation>Audio as M4A at 192 kbps.</translation></message>
    <message id="preset.audio_share.name"><source>Share Audio</source><translation>Share Audio</translation></message>
    <message id="preset.copy_suffix %@"><source>%@ copy</source><translation>%@ copy</translation></message>
    <message id="preset.editor.pages_as %@"><source>Pages as %@</source><translation>Pages as %@</translation></message>
    <message id="preset.email.blurb"><source>JPEG under 18 MB with location removed, in sRGB.</source><translation>JPEG under 18 MB with location removed, in sRGB.</translation></message>
    <message id="preset.email.name"><source>Email Photos</source><translation>Email Photos</translation></message>
    <message id="preset.extract_audio.blurb"><source>The sound of a video as M4A at 256 kbps.</source><translation>The sound of a video as M4A at 256 kbps.</translation></message>
    <message id="preset.extract_audio.name"><source>Extract Audio</source><translation>Extract Audio</translation></message>
    <message id="preset.heic_to_jpeg.blurb"><source>HEIC and HEIF photos as JPEG beside the originals.</source><translation>HEIC and HEIF photos as JPEG beside the originals.</translation></message>
    <message id="preset.heic_to_jpeg.name"><source>HEIC to JPEG</source><translation>HEIC to JPEG</translation></message>
    <message id="preset.images_to_pdf.blurb"><source>Images and PDFs combined into one PDF, in the order given.</source><translation>Images and PDFs combined into one PDF, in the order given.</translation></message>
    <message id="preset.images_to_pdf.name"><source>Combine into PDF</source><translation>Combine into PDF</translation></message>
    <message id="preset.raw_to_jpeg.blurb"><source>Camera raw files as JPEG, long edge 3000, in sRGB.</source><translation>Camera raw files as JPEG, long edge 3000, in sRGB.</translation></message>
    <message id="preset.raw_to_jpeg.name"><source>RAW to JPEG</source><translation>RAW to JPEG</translation></message>
    <message id="preset.remux.blurb"><source>Repackages video as MP4, keeping the streams where it can.</source><translation>Repackages video as MP4, keeping the streams where it can.</translation></message>
    <message id="preset.remux.name"><source>Remux to MP4</source><translation>Remux to MP4</translation></message>
    <message id="preset.screenshot.blurb"><source>Half-size JPEG with all metadata removed.</source><translation>Half-size JPEG with all metadata removed.</translation></message>
    <message id="preset.screenshot.name"><source>Screenshots</source><translation>Screenshots</translation></message>
    <message id="preset.shrink_pdf.blurb"><source>Recompresses the images inside PDFs at 144 dpi for sharing.</source><translation>Recompresses the images inside PDFs at 144 dpi for sharing.</translation></message>
    <message id="preset.shrink_pdf.name"><source>Shrink PDF</source><translation>Shrink PDF</translation></message>
    <message id="preset.to_png.blurb"><source>Lossless PNG copies beside the originals.</source><translation>Lossless PNG copies beside the originals.</translation></message>
    <message id="preset.to_png.name"><source>To PNG</source><translation>To PNG</translation></message>
    <message id="preset.video_gif.blurb"><source>The first 10 seconds as a 480-pixel GIF at 10 frames per second.</source><translation>The first 10 seconds as a 480-pixel GIF at 10 frames per second.</translation></message>
    <message id="preset.video_gif.name"><source>Video to GIF</source><translation>Video to GIF</translation></message>
    <message id="preset.video_send.blurb"><source>H.264 MP4 under 14 MB, up to 1280 pixels and 30 fps.</source><translation>H.264 MP4 under 14 MB, up to 1280 pixels and 30 fps.</translation></message>
    <message id="preset.video_send.name"><source>Send Video</source><translation>Send Video</translation></message>
    <message id="preset.video_web.blurb"><source>H.264 MP4 up to 1920 pixels with all metadata removed.</source><translation>H.264 MP4 up to 1920 pixels with all metadata removed.</translation></message>
    <message id="preset.video_web.name"><source>Web Video</source><translation>Web Video</translation></message>
    <message id="preset.web_image.blurb"><source>JPEG at quality 80, long edge 1920, all metadata removed.</source><translation>JPEG at quality 80, long edge 1920, all metadata removed.</translation></message>
    <message id="preset.web_image.name"><source>Web Image</source><translation>Web Image</translation></message>
    <message id="settings.presets.default_audio"><source>Default for audio</source><translation>Default for audio</translation></message>
    <message id="settings.presets.default_image"><source>Default for images</source><translation>Default for images</translation></message>
    <message id="settings.presets.default_pdf"><source>Default for PDFs</source><translation>Default for PDFs</translation></message>
    <message id="settings.presets.default_video"><source>Default for videos</source><translation>Default for videos</translation></message>
    <message id="skip.already_converted"><source>Already converted with this preset</source><translation>Already converted with this preset</translation></message>
    <message id="skip.already_small_enough"><source>Already as small as it gets</source><translation>Already as small as it gets</translation></message>
    <message id="skip.cancelled"><source>Cancelled</source><translation>Cancelled</translation></message>
    <message id="skip.clip_too_long %lld"><source>Too long for a GIF (over %lld s)</source><translation>Too long for a GIF (over %lld s)</translation></message>
    <message id="skip.corrupt_source"><source>The file is damaged</source><translation>The file is damaged</translation></message>
    <message id="skip.destination_unavailable"><source>The file or folder is no longer available</source><translation>The file or folder is no longer available</translation></message>
    <message id="skip.disk_full"><source>The disk is full</source><translation>The disk is full</translation></message>
    <message id="skip.drm_protected"><source>The media is copy-protected</source><translation>The media is copy-protected</translation></message>
    <message id="skip.encrypted_pdf"><source>The PDF is password-protected</source><translation>The PDF is password-protected</translation></message>
    <message id="skip.file_busy"><source>The file is in use</source><translation>The file is in use</translation></message>
    <message id="skip.io_failure"><source>Couldn’t read or write the file</source><translation>Couldn’t read or write the file</translation></message>
    <message id="skip.no_audio_track"><source>No audio track</source><translation>No audio track</translation></message>
    <message id="skip.no_video_track"><source>No video track</source><translation>No video track</translation></message>
    <message id="skip.not_this_preset %@"><source>This preset doesn’t take %@ files</source><translation>This preset doesn’t take %@ files</translation></message>
    <message id="skip.original_not_replaced"><source>Converted, but the original couldn’t be replaced</source><translation>Converted, but the original couldn’t be replaced</translation></message>
    <message id="skip.pdf_attachments"><source>The PDF has attached files that would be lost</source><translation>The PDF has attached files that would be lost</translation></message>
    <message id="skip.permission_denied"><source>Permission denied</source><translation>Permission denied</translation></message>
    <message id="skip.remux_not_possible"><source>The streams couldn’t be copied as they are</source><translation>The streams couldn’t be copied as they are</translation></message>
    <message id="skip.signed_pdf"><source>The PDF is signed; converting it would break the signature</source><translation>The PDF is signed; converting it would break the signature</translation></message>
    <message id="skip.single_frame_only %lld"><source>Only %lld frames, nothing to animate</source><translation>Only %lld frames, nothing to animate</translation></message>
    <message id="skip.target_unreachable"><source>Couldn’t get under the target size</source><translation>Couldn’t get under the target size</translation></message>
    <message id="skip.timed_out"><source>Took too long and was stopped</source><translation>Took too long and was stopped</translation></message>
    <message id="skip.too_large %@"><source>Too large (%@)</source><translation>Too large (%@)</translation></message>
    <message id="skip.tracks_dropped %@"><source>%@ not carried over</source><translation>%@ not carried over</translation></message>
    <message id="skip.unsupported %@"><source>%@ files aren’t supported</source><translation>%@ files aren’t supported</translation></message>
    <message id="summary.source.audio"><source>audio</source><translation>audio</translation></message>
    <message id="summary.source.images"><source>images</source><translation>images</translation></message>
    <message id="summary.source.pdfs"><source>PDFs</source><translation>PDFs</translation></message>
    <message id="summary.source.videos"><source>videos</source><translation>videos</translation></message>
    <message id="common.about %@">
        <source>About %@</source>
        <translation>About %@</translation>
    </message>
    <message id="main.target.format_and_preset %@ %@">
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message id="main.target.keep_source">
        <source>Same format</source>
        <translation>Same format</translation>
    </message>
    <message id="note.gif_shortened %lld">
        <source>GIF shortened to the first %lld s</source>
        <translation>GIF shortened to the first %lld s</translation>
    </message>
    <message id="note.track.alpha">
        <source>Transparency (alpha channel) is not kept</source>
        <translation>Transparency (alpha channel) is not kept</translation>
    </message>
    <message id="note.track.unreadable_sound">
        <source>Unreadable sound tracks are left out</source>
        <translation>Unreadable sound tracks are left out</translation>
    </message>
    <message id="pdf.profile.archive">
        <source>Archive</source>
        <translation>Archive</translation>
    </message>
    <message id="pdf.profile.email">
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message id="pdf.profile.print">
        <source>Print</source>
        <translation>Print</translation>
    </message>
    <message id="pdf.profile.screen">
        <source>Screen</source>
        <translation>Screen</translation>
    </message>
    <message id="preset.editor.pages_as %@">
        <source>Pages as %@</source>
        <translation>Pages as %@</translation>
    </message>
    <message id="skip.already_converted">
        <source>Already converted with this preset</source>
        <translation>Already converted with this preset</translation>
    </message>
    <message id="skip.already_small_enough">
        <source>Already as small as it gets</source>
        <translation>Already as small as it gets</translation>
    </message>
    <message id="skip.cancelled">
        <source>Cancelled</source>
        <translation>Cancelled</translation>
    </message>
    <message id="skip.clip_too_long %lld">
        <source>Too long for a GIF (over %lld s)</source>
        <translation>Too long for a GIF (over %lld s)</translation>
    </message>
    <message id="skip.corrupt_source">
        <source>The file is damaged</source>
        <translation>The file is damaged</translation>
    </message>
    <message id="skip.destination_unavailable">
        <source>The file or folder is no longer available</source>
        <translation>The file or folder is no longer available</translation>
    </message>
    <message id="skip.disk_full">
        <source>The disk is full</source>
        <translation>The disk is full</translation>
    </message>
    <message id="skip.drm_protected">
        <source>The media is copy-protected</source>
        <translation>The media is copy-protected</translation>
    </message>
    <message id="skip.encrypted_pdf">
        <source>The PDF is password-protected</source>
        <translation>The PDF is password-protected</translation>
    </message>
    <message id="skip.file_busy">
        <source>The file is in use</source>
        <translation>The file is in use</translation>
    </message>
    <message id="skip.io_failure">
        <source>Couldn’t read or write the file</source>
        <translation>Couldn’t read or write the file</translation>
    </message>
    <message id="skip.no_audio_track">
        <source>No audio track</source>
        <translation>No audio track</translation>
    </message>
    <message id="skip.no_video_track">
        <source>No video track</source>
        <translation>No video track</translation>
    </message>
    <message id="skip.not_this_preset %@">
        <source>This preset doesn’t take %@ files</source>
        <translation>This preset doesn’t take %@ files</translation>
    </message>
    <message id="skip.original_not_replaced">
        <source>Converted, but the original couldn’t be replaced</source>
        <translation>Converted, but the original couldn’t be replaced</translation>
    </message>
    <message id="skip.pdf_attachments">
        <source>The PDF has attached files that would be lost</source>
        <translation>The PDF has attached files that would be lost</translation>
    </message>
    <message id="skip.permission_denied">
        <source>Permission denied</source>
        <translation>Permission denied</translation>
    </message>
    <message id="skip.remux_not_possible">
        <source>The streams couldn’t be copied as they are</source>
        <translation>The streams couldn’t be copied as they are</translation>
    </message>
    <message id="skip.signed_pdf">
        <source>The PDF is signed; converting it would break the signature</source>
        <translation>The PDF is signed; converting it would break the signature</translation>
    </message>
    <message id="skip.single_frame_only %lld">
        <source>Only %lld frames, nothing to animate</source>
        <translation>Only %lld frames, nothing to animate</translation>
    </message>
    <message id="skip.target_unreachable">
        <source>Couldn’t get under the target size</source>
        <translation>Couldn’t get under the target size</translation>
    </message>
    <message id="skip.timed_out">
        <source>Took too long and was stopped</source>
        <translation>Took too long and was stopped</translation>
    </message>
    <message id="skip.too_large %@">
        <source>Too large (%@)</source>
        <translation>Too large (%@)</translation>
    </message>
    <message id="skip.tracks_dropped %@">
        <source>%@ not carried over</source>
        <translation>%@ not carried over</translation>
    </message>
    <message id="skip.unsupported %@">
        <source>%@ files aren’t supported</source>
        <translation>%@ files aren’t supported</translation>
    </message>
</context>
</TS>
