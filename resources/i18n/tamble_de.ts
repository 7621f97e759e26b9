<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="common.about %@"><source>About %@</source><translation>Etwa %@</translation></message>
    <message id="editor.output.edited_name %@"><source>%@ (edited)</source><translation>%@ (bearbeitet)</translation></message>
    <message id="main.group.audio"><source>Audio</source><translation>Audio</translation></message>
    <message id="main.group.images"><source>Images</source><translation>Bilder</translation></message>
    <message id="main.group.pdfs"><source>PDFs</source><translation>PDFs</translation></message>
    <message id="main.group.videos"><source>Videos</source><translation>Videos</translation></message>
    <message id="main.target.format_and_preset %@ %@"><source>%@ · %@</source><translation>%@ · %@</translation></message>
    <message id="main.target.keep_source"><source>Same format</source><translation>Gleiches Format</translation></message>
    <message id="note.gif_shortened %lld"><source>GIF shortened to the first %lld s</source><translation>GIF auf die ersten %lld s gekürzt</translation></message>
    <message id="pdf.profile.archive"><source>Archive</source><translation>Archiv</translation></message>
    <message id="pdf.profile.email"><source>Email</source><translation>E-Mail</translation></message>
    <message id="pdf.profile.print"><source>Print</source><translation>Druck</translation></message>
    <message id="pdf.profile.screen"><source>Screen</source><translation>Bildschirm</translation></message>
    <message id="preset.audio_share.blurb"><source>Audio as M4A at 192 kbps.</source><translation>Audio als M4A mit 192 kbit/s.</translation></message>
    <message id="preset.audio_share.name"><source>Share Audio</source><translation>Audio teilen</translation></message>
    <message id="preset.copy_suffix %@"><source>%@ copy</source><translation>%@ Kopie</translation></message>
    <message id="preset.editor.pages_as %@"><source>Pages as %@</source><translation>Seiten als %@</translation></message>
    <message id="preset.email.blurb"><source>JPEG under 18 MB with location removed, in sRGB.</source><translation>JPEG unter 18 MB ohne Ortsangaben, in sRGB.</translation></message>
    <message id="preset.email.name"><source>Email Photos</source><translation>Fotos per E-Mail</translation></message>
    <message id="preset.extract_audio.blurb"><source>The sound of a video as M4A at 256 kbps.</source><translation>Der Ton eines Videos als M4A mit 256 kbit/s.</translation></message>
    <message id="preset.extract_audio.name"><source>Extract Audio</source><translation>Ton extrahieren</translation></message>
    <message id="preset.heic_to_jpeg.blurb"><source>HEIC and HEIF photos as JPEG beside the originals.</source><translation>HEIC- und HEIF-Fotos als JPEG neben den Originalen.</translation></message>
    <message id="preset.heic_to_jpeg.name"><source>HEIC to JPEG</source><translation>HEIC zu JPEG</translation></message>
    <message id="preset.images_to_pdf.blurb"><source>Images and PDFs combined into one PDF, in the order given.</source><translation>Bilder und PDFs in der gegebenen Reihenfolge zu einem PDF vereint.</translation></message>
    <message id="preset.images_to_pdf.name"><source>Combine into PDF</source><translation>Zu einem PDF zusammenfügen</translation></message>
    <message id="preset.raw_to_jpeg.blurb"><source>Camera raw files as JPEG, long edge 3000, in sRGB.</source><translation>Kamera-Rohdaten als JPEG, lange Kante 3000, in sRGB.</translation></message>
    <message id="preset.raw_to_jpeg.name"><source>RAW to JPEG</source><translation>RAW zu JPEG</translation></message>
    <message id="preset.remux.blurb"><source>Repackages video as MP4, keeping the streams where it can.</source><translation>Packt Videos in MP4 um und behält die Datenströme, wo es geht.</translation></message>
    <message id="preset.remux.name"><source>Remux to MP4</source><translation>In MP4 umpacken</translation></message>
    <message id="preset.screenshot.blurb"><source>Half-size JPEG with all metadata removed.</source><translation>JPEG in halber Größe, ohne Metadaten.</translation></message>
    <message id="preset.screenshot.name"><source>Screenshots</source><translation>Bildschirmfotos</translation></message>
    <message id="preset.shrink_pdf.blurb"><source>Recompresses the images inside PDFs at 144 dpi for sharing.</source><translation>Komprimiert die Bilder in PDFs mit 144 dpi neu, zum Teilen.</translation></message>
    <message id="preset.shrink_pdf.name"><source>Shrink PDF</source><translation>PDF verkleinern</translation></message>
    <message id="preset.to_png.blurb"><source>Lossless PNG copies beside the originals.</source><translation>Verlustfreie PNG-Kopien neben den Originalen.</translation></message>
    <message id="preset.to_png.name"><source>To PNG</source><translation>Als PNG</translation></message>
    <message id="preset.video_gif.blurb"><source>The first 10 seconds as a 480-pixel GIF at 10 frames per second.</source><translation>Die ersten 10 Sekunden als GIF mit 480 Pixeln und 10 Bildern pro Sekunde.</translation></message>
    <message id="preset.video_gif.name"><source>Video to GIF</source><translation>Video zu GIF</translation></message>
    <message id="preset.video_send.blurb"><source>H.264 MP4 under 14 MB, up to 1280 pixels and 30 fps.</source><translation>H.264-MP4 unter 14 MB, bis 1280 Pixel und 30 fps.</translation></message>
    <message id="preset.video_send.name"><source>Send Video</source><translation>Video senden</translation></message>
    <message id="preset.video_web.blurb"><source>H.264 MP4 up to 1920 pixels with all metadata removed.</source><translation>H.264-MP4 bis 1920 Pixel, ohne Metadaten.</translation></message>
    <message id="preset.video_web.name"><source>Web Video</source><translation>Webvideo</translation></message>
    <message id="preset.web_image.blurb"><source>JPEG at quality 80, long edge 1920, all metadata removed.</source><translation>JPEG mit Qualität 80, lange Kante 1920, ohne Metadaten.</translation></message>
    <message id="preset.web_image.name"><source>Web Image</source><translation>Webbild</translation></message>
    <message id="settings.presets.default_audio"><source>Default for audio</source><translation>Standard für Audio</translation></message>
    <message id="settings.presets.default_image"><source>Default for images</source><translation>Standard für Bilder</translation></message>
    <message id="settings.presets.default_pdf"><source>Default for PDFs</source><translation>Standard für PDFs</translation></message>
    <message id="settings.presets.default_video"><source>Default for videos</source><translation>Standard für Videos</translation></message>
    <message id="skip.already_converted"><source>Already converted with this preset</source><translation>Bereits mit dieser Vorgabe konvertiert</translation></message>
    <message id="skip.already_small_enough"><source>Already as small as it gets</source><translation>Bereits so klein wie möglich</translation></message>
    <message id="skip.cancelled"><source>Cancelled</source><translation>Abgebrochen</translation></message>
    <message id="skip.clip_too_long %lld"><source>Too long for a GIF (over %lld s)</source><translation>Zu lang für ein GIF (über %lld s)</translation></message>
    <message id="skip.corrupt_source"><source>The file is damaged</source><translation>Die Datei ist beschädigt</translation></message>
    <message id="skip.destination_unavailable"><source>The file or folder is no longer available</source><translation>Die Datei oder der Ordner ist nicht mehr verfügbar</translation></message>
    <message id="skip.disk_full"><source>The disk is full</source><translation>Der Datenträger ist voll</translation></message>
    <message id="skip.drm_protected"><source>The media is copy-protected</source><translation>Die Medien sind kopiergeschützt</translation></message>
    <message id="skip.encrypted_pdf"><source>The PDF is password-protected</source><translation>Das PDF ist passwortgeschützt</translation></message>
    <message id="skip.file_busy"><source>The file is in use</source><translation>Die Datei wird gerade verwendet</translation></message>
    <message id="skip.io_failure"><source>Couldn’t read or write the file</source><translation>Die Datei konnte nicht gelesen oder geschrieben werden</translation></message>
    <message id="skip.no_audio_track"><source>No audio track</source><translation>Keine Tonspur</translation></message>
    <message id="skip.no_video_track"><source>No video track</source><translation>Keine Videospur</translation></message>
    <message id="skip.not_this_preset %@"><source>This preset doesn’t take %@ files</source><translation>Diese Vorgabe nimmt keine %@-Dateien an</translation></message>
    <message id="skip.original_not_replaced"><source>Converted, but the original couldn’t be replaced</source><translation>Konvertiert, aber das Original konnte nicht ersetzt werden</translation></message>
    <message id="skip.pdf_attachments"><source>The PDF has attached files that would be lost</source><translation>Das PDF enthält angehängte Dateien, die verloren gingen</translation></message>
    <message id="skip.permission_denied"><source>Permission denied</source><translation>Zugriff verweigert</translation></message>
    <message id="skip.remux_not_possible"><source>The streams couldn’t be copied as they are</source><translation>Die Streams konnten nicht unverändert kopiert werden</translation></message>
    <message id="skip.signed_pdf"><source>The PDF is signed; converting it would break the signature</source><translation>Das PDF ist signiert; eine Konvertierung würde die Signatur ungültig machen</translation></message>
    <message id="skip.single_frame_only %lld"><source>Only %lld frames, nothing to animate</source><translation>Nur %lld Einzelbilder, nichts zu animieren</translation></message>
    <message id="skip.target_unreachable"><source>Couldn’t get under the target size</source><translation>Die Zielgröße war nicht erreichbar</translation></message>
    <message id="skip.timed_out"><source>Took too long and was stopped</source><translation>Hat zu lange gedauert und wurde abgebrochen</translation></message>
    <message id="skip.too_large %@"><source>Too large (%@)</source><translation>Zu groß (%@)</translation></message>
    <message id="skip.tracks_dropped %@"><source>%@ not carried over</source><translation>%@ nicht übernommen</translation></message>
    <message id="skip.unsupported %@"><source>%@ files aren’t supported</source><translation>%@-Dateien werden nicht unterstützt</translation></message>
    <message id="summary.source.audio"><source>audio</source><translation>Audio</translation></message>
    <message id="summary.source.images"><source>images</source><translation>Bilder</translation></message>
    <message id="summary.source.pdfs"><source>PDFs</source><translation>PDFs</translation></message>
    <message id="summary.source.videos"><source>videos</source><translation>Videos</translation></message>
    <message id="common.about %@">
        <source>About %@</source>
        <translation>Etwa %@</translation>
    </message>
    <message id="main.target.format_and_preset %@ %@">
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message id="main.target.keep_source">
        <source>Same format</source>
        <translation>Gleiches Format</translation>
    </message>
    <message id="note.gif_shortened %lld">
        <source>GIF shortened to the first %lld s</source>
        <translation>GIF auf die ersten %lld s gekürzt</translation>
    </message>
    <message id="note.track.alpha">
        <source>Transparency (alpha channel) is not kept</source>
        <translation>Transparenz (Alphakanal) wird nicht übernommen</translation>
    </message>
    <message id="note.track.unreadable_sound">
        <source>Unreadable sound tracks are left out</source>
        <translation>Nicht lesbare Tonspuren werden weggelassen</translation>
    </message>
    <message id="pdf.profile.archive">
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message id="pdf.profile.email">
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message id="pdf.profile.print">
        <source>Print</source>
        <translation>Druck</translation>
    </message>
    <message id="pdf.profile.screen">
        <source>Screen</source>
        <translation>Bildschirm</translation>
    </message>
    <message id="preset.editor.pages_as %@">
        <source>Pages as %@</source>
        <translation>Seiten als %@</translation>
    </message>
    <message id="skip.already_converted">
        <source>Already converted with this preset</source>
        <translation>Bereits mit dieser Vorgabe konvertiert</translation>
    </message>
    <message id="skip.already_small_enough">
        <source>Already as small as it gets</source>
        <translation>Bereits so klein wie möglich</translation>
    </message>
    <message id="skip.cancelled">
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message id="skip.clip_too_long %lld">
        <source>Too long for a GIF (over %lld s)</source>
        <translation>Zu lang für ein GIF (über %lld s)</translation>
    </message>
    <message id="skip.corrupt_source">
        <source>The file is damaged</source>
        <translation>Die Datei ist beschädigt</translation>
    </message>
    <message id="skip.destination_unavailable">
        <source>The file or folder is no longer available</source>
        <translation>Die Datei oder der Ordner ist nicht mehr verfügbar</translation>
    </message>
    <message id="skip.disk_full">
        <source>The disk is full</source>
        <translation>Der Datenträger ist voll</translation>
    </message>
    <message id="skip.drm_protected">
        <source>The media is copy-protected</source>
        <translation>Die Medien sind kopiergeschützt</translation>
    </message>
    <message id="skip.encrypted_pdf">
        <source>The PDF is password-protected</source>
        <translation>Das PDF ist passwortgeschützt</translation>
    </message>
    <message id="skip.file_busy">
        <source>The file is in use</source>
        <translation>Die Datei wird gerade verwendet</translation>
    </message>
    <message id="skip.io_failure">
        <source>Couldn’t read or write the file</source>
        <translation>Die Datei konnte nicht gelesen oder geschrieben werden</translation>
    </message>
    <message id="skip.no_audio_track">
        <source>No audio track</source>
        <translation>Keine Tonspur</translation>
    </message>
    <message id="skip.no_video_track">
        <source>No video track</source>
        <translation>Keine Videospur</translation>
    </message>
    <message id="skip.not_this_preset %@">
        <source>This preset doesn’t take %@ files</source>
        <translation>Diese Vorgabe nimmt keine %@-Dateien an</translation>
    </message>
    <message id="skip.original_not_replaced">
        <source>Converted, but the original couldn’t be replaced</source>
        <translation>Konvertiert, aber das Original konnte nicht ersetzt werden</translation>
    </message>
    <message id="skip.pdf_attachments">
        <source>The PDF has attached files that would be lost</source>
        <translation>Das PDF enthält angehängte Dateien, die verloren gingen</translation>
    </message>
    <message id="skip.permission_denied">
        <source>Permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message id="skip.remux_not_possible">
        <source>The streams couldn’t be copied as they are</source>
        <translation>Die Streams konnten nicht unverändert kopiert werden</translation>
    </message>
    <message id="skip.signed_pdf">
        <source>The PDF is signed; converting it would break the signature</source>
        <translation>Das PDF ist signiert; eine Konvertierung würde die Signatur ungültig machen</translation>
    </message>
    <message id="skip.single_frame_only %lld">
        <source>Only %lld frames, nothing to animate</source>
        <translation>Nur %lld Einzelbilder, nichts zu animieren</translation>
    </message>
    <message id="skip.target_unreachable">
        <source>Couldn’t get under the target size</source>
        <translation>Die Zielgröße war nicht erreichbar</translation>
    </message>
    <message id="skip.timed_out">
        <source>Took too long and was stopped</source>
        <translation>Hat zu lange gedauert und wurde abgebrochen</translation>
    </message>
    <message id="skip.too_large %@">
        <source>Too large (%@)</source>
        <translation>Zu groß (%@)</translation>
    </message>
    <message id="skip.tracks_dropped %@">
        <source>%@ not carried over</source>
        <translation>%@ nicht übernommen</translation>
    </message>
    <message id="skip.unsupported %@">
        <source>%@ files aren’t supported</source>
        <translation>%@-Dateien werden nicht unterstützt</translation>
    </message>
</context>
</TS>
