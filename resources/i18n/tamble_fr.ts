<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name></name>
    <message id="common.about %@"><source>About %@</source><translation>Environ %@</translation></message>
    <message id="editor.output.edited_name %@"><source>%@ (edited)</source><translation>%@ (modifié)</translation></message>
    <message id="main.group.audio"><source>Audio</source><translation>Audio</translation></message>
    <message id="main.group.images"><source>Images</source><translation>Images</translation></message>
    <message id="main.group.pdfs"><source>PDFs</source><translation>PDF</translation></message>
    <message id="main.group.videos"><source>Videos</source><translation>Vidéos</translation></message>
    <message id="main.target.format_and_preset %@ %@"><source>%@ · %@</source><translation>%@ · %@</translation></message>
    <message id="main.target.keep_source"><source>Same format</source><translation>Même format</translation></message>
    <message id="note.gif_shortened %lld"><source>GIF shortened to the first %lld s</source><translation>GIF raccourci aux %lld premières secondes</translation></message>
    <message id="pdf.profile.archive"><source>Archive</source><translation>Archivage</translation></message>
    <message id="pdf.profile.email"><source>Email</source><translation>E-mail</translation></message>
    <message id="pdf.profile.print"><source>Print</source><translation>Impression</translation></message>
    <message id="pdf.profile.screen"><source>Screen</source><translation>Écran</translation></message>
    <message id="preset.audio_share.blurb"><source>Audio as M4A at 192 kbps.</source><translation>Audio en M4A à 192 kbit/s.</translation></message>
    <message id="preset.audio_share.name"><source>Share Audio</source><translation>Partager l'audio</translation></message>
    <message id="preset.copy_suffix %@"><source>%@ copy</source><translation>%@ (copie)</translation></message>
    <message id="preset.editor.pages_as %@"><source>Pages as %@</source><translation>Pages en %@</translation></message>
    <message id="preset.email.blurb"><source>JPEG under 18 MB with location removed, in sRGB.</source><translation>JPEG de moins de 18 Mo, sans localisation, en sRGB.</translation></message>
    <message id="preset.email.name"><source>Email Photos</source><translation>Photos par e-mail</translation></message>
    <message id="preset.extract_audio.blurb"><source>The sound of a video as M4A at 256 kbps.</source><translation>Le son d'une vidéo en M4A à 256 kbit/s.</translation></message>
    <message id="preset.extract_audio.name"><source>Extract Audio</source><translation>Extraire l'audio</translation></message>
    <message id="preset.heic_to_jpeg.blurb"><source>HEIC and HEIF photos as JPEG beside the originals.</source><translation>Photos HEIC et HEIF en JPEG à côté des originaux.</translation></message>
    <message id="preset.heic_to_jpeg.name"><source>HEIC to JPEG</source><translation>HEIC en JPEG</translation></message>
    <message id="preset.images_to_pdf.blurb"><source>Images and PDFs combined into one PDF, in the order given.</source><translation>Images et PDF réunis en un seul PDF, dans l'ordre donné.</translation></message>
    <message id="preset.images_to_pdf.name"><source>Combine into PDF</source><translation>Combiner en un PDF</translation></message>
    <message id="preset.raw_to_jpeg.blurb"><source>Camera raw files as JPEG, long edge 3000, in sRGB.</source><translation>Fichiers RAW d'appareil photo en JPEG, grand côté 3000, en sRGB.</translation></message>
    <message id="preset.raw_to_jpeg.name"><source>RAW to JPEG</source><translation>RAW en JPEG</translation></message>
    <message id="preset.remux.blurb"><source>Repackages video as MP4, keeping the streams where it can.</source><translation>Réencapsule la vidéo en MP4 en gardant les flux si possible.</translation></message>
    <message id="preset.remux.name"><source>Remux to MP4</source><translation>Réencapsuler en MP4</translation></message>
    <message id="preset.screenshot.blurb"><source>Half-size JPEG with all metadata removed.</source><translation>JPEG à mi-taille, sans métadonnées.</translation></message>
    <message id="preset.screenshot.name"><source>Screenshots</source><translation>Captures d'écran</translation></message>
    <message id="preset.shrink_pdf.blurb"><source>Recompresses the images inside PDFs at 144 dpi for sharing.</source><translation>Recompresse les images des PDF à 144 ppp pour le partage.</translation></message>
    <message id="preset.shrink_pdf.name"><source>Shrink PDF</source><translation>Réduire le PDF</translation></message>
    <message id="preset.to_png.blurb"><source>Lossless PNG copies beside the originals.</source><translation>Copies PNG sans perte à côté des originaux.</translation></message>
    <message id="preset.to_png.name"><source>To PNG</source><translation>En PNG</translation></message>
    <message id="preset.video_gif.blurb"><source>The first 10 seconds as a 480-pixel GIF at 10 frames per second.</source><translation>Les 10 premières secondes en GIF de 480 pixels à 10 images par seconde.</translation></message>
    <message id="preset.video_gif.name"><source>Video to GIF</source><translation>Vidéo en GIF</translation></message>
    <message id="preset.video_send.blurb"><source>H.264 MP4 under 14 MB, up to 1280 pixels and 30 fps.</source><translation>MP4 H.264 de moins de 14 Mo, jusqu'à 1280 pixels et 30 i/s.</translation></message>
    <message id="preset.video_send.name"><source>Send Video</source><translation>Envoyer une vidéo</translation></message>
    <message id="preset.video_web.blurb"><source>H.264 MP4 up to 1920 pixels with all metadata removed.</source><translation>MP4 H.264 jusqu'à 1920 pixels, sans métadonnées.</translation></message>
    <message id="preset.video_web.name"><source>Web Video</source><translation>Vidéo web</translation></message>
    <message id="preset.web_image.blurb"><source>JPEG at quality 80, long edge 1920, all metadata removed.</source><translation>JPEG qualité 80, grand côté 1920, sans métadonnées.</translation></message>
    <message id="preset.web_image.name"><source>Web Image</source><translation>Image web</translation></message>
    <message id="settings.presets.default_audio"><source>Default for audio</source><translation>Par défaut pour l’audio</translation></message>
    <message id="settings.presets.default_image"><source>Default for images</source><translation>Par défaut pour les images</translation></message>
    <message id="settings.presets.default_pdf"><source>Default for PDFs</source><translation>Par défaut pour les PDF</translation></message>
    <message id="settings.presets.default_video"><source>Default for videos</source><translation>Par défaut pour les vidéos</translation></message>
    <message id="skip.already_converted"><source>Already converted with this preset</source><translation>Déjà converti avec ce préréglage</translation></message>
    <message id="skip.already_small_enough"><source>Already as small as it gets</source><translation>Déjà aussi léger que possible</translation></message>
    <message id="skip.cancelled"><source>Cancelled</source><translation>Annulé</translation></message>
    <message id="skip.clip_too_long %lld"><source>Too long for a GIF (over %lld s)</source><translation>Trop long pour un GIF (plus de %lld s)</translation></message>
    <message id="skip.corrupt_source"><source>The file is damaged</source><translation>Le fichier est endommagé</translation></message>
    <message id="skip.destination_unavailable"><source>The file or folder is no longer available</source><translation>Le fichier ou le dossier n’est plus disponible</translation></message>
    <message id="skip.disk_full"><source>The disk is full</source><translation>Le disque est plein</translation></message>
    <message id="skip.drm_protected"><source>The media is copy-protected</source><translation>Le média est protégé contre la copie</translation></message>
    <message id="skip.encrypted_pdf"><source>The PDF is password-protected</source><translation>Le PDF est protégé par un mot de passe</translation></message>
    <message id="skip.file_busy"><source>The file is in use</source><translation>Le fichier est en cours d’utilisation</translation></message>
    <message id="skip.io_failure"><source>Couldn’t read or write the file</source><translation>Impossible de lire ou d’écrire le fichier</translation></message>
    <message id="skip.no_audio_track"><source>No audio track</source><translation>Aucune piste audio</translation></message>
    <message id="skip.no_video_track"><source>No video track</source><translation>Aucune piste vidéo</translation></message>
    <message id="skip.not_this_preset %@"><source>This preset doesn’t take %@ files</source><translation>Ce préréglage n’accepte pas les fichiers %@</translation></message>
    <message id="skip.original_not_replaced"><source>Converted, but the original couldn’t be replaced</source><translation>Converti, mais l’original n’a pas pu être remplacé</translation></message>
    <message id="skip.pdf_attachments"><source>The PDF has attached files that would be lost</source><translation>Le PDF contient des pièces jointes qui seraient perdues</translation></message>
    <message id="skip.permission_denied"><source>Permission denied</source><translation>Autorisation refusée</translation></message>
    <message id="skip.remux_not_possible"><source>The streams couldn’t be copied as they are</source><translation>Les flux n’ont pas pu être copiés tels quels</translation></message>
    <message id="skip.signed_pdf"><source>The PDF is signed; converting it would break the signature</source><translation>Le PDF est signé ; le convertir invaliderait la signature</translation></message>
    <message id="skip.single_frame_only %lld"><source>Only %lld frames, nothing to animate</source><translation>Seulement %lld images, rien à animer</translation></message>
    <message id="skip.target_unreachable"><source>Couldn’t get under the target size</source><translation>Impossible de descendre sous la taille cible</translation></message>
    <message id="skip.timed_out"><source>Took too long and was stopped</source><translation>A pris trop de temps et a été arrêté</translation></message>
    <message id="skip.too_large %@"><source>Too large (%@)</source><translation>Trop volumineux (%@)</translation></message>
    <message id="skip.tracks_dropped %@"><source>%@ not carried over</source><translation>%@ non conservés</translation></message>
    <message id="skip.unsupported %@"><source>%@ files aren’t supported</source><translation>Les fichiers %@ ne sont pas pris en charge</translation></message>
    <message id="summary.source.audio"><source>audio</source><translation>audio</translation></message>
    <message id="summary.source.images"><source>images</source><translation>images</translation></message>
    <message id="summary.source.pdfs"><source>PDFs</source><translation>PDF</translation></message>
    <message id="summary.source.videos"><source>videos</source><translation>vidéos</translation></message>
    <message id="common.about %@">
        <source>About %@</source>
        <translation>Environ %@</translation>
    </message>
    <message id="main.target.format_and_preset %@ %@">
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message id="main.target.keep_source">
        <source>Same format</source>
        <translation>Même format</translation>
    </message>
    <message id="note.gif_shortened %lld">
        <source>GIF shortened to the first %lld s</source>
        <translation>GIF raccourci aux %lld premières secondes</translation>
    </message>
    <message id="note.track.alpha">
        <source>Transparency (alpha channel) is not kept</source>
        <translation>La transparence (couche alpha) n’est pas conservée</translation>
    </message>
    <message id="note.track.unreadable_sound">
        <source>Unreadable sound tracks are left out</source>
        <translation>Les pistes audio illisibles sont omises</translation>
    </message>
    <message id="pdf.profile.archive">
        <source>Archive</source>
        <translation>Archivage</translation>
    </message>
    <message id="pdf.profile.email">
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message id="pdf.profile.print">
        <source>Print</source>
        <translation>Impression</translation>
    </message>
    <message id="pdf.profile.screen">
        <source>Screen</source>
        <translation>Écran</translation>
    </message>
    <message id="preset.editor.pages_as %@">
        <source>Pages as %@</source>
        <translation>Pages en %@</translation>
    </message>
    <message id="skip.already_converted">
        <source>Already converted with this preset</source>
        <translation>Déjà converti avec ce préréglage</translation>
    </message>
    <message id="skip.already_small_enough">
        <source>Already as small as it gets</source>
        <translation>Déjà aussi léger que possible</translation>
    </message>
    <message id="skip.cancelled">
        <source>Cancelled</source>
        <translation>Annulé</translation>
    </message>
    <message id="skip.clip_too_long %lld">
        <source>Too long for a GIF (over %lld s)</source>
        <translation>Trop long pour un GIF (plus de %lld s)</translation>
    </message>
    <message id="skip.corrupt_source">
        <source>The file is damaged</source>
        <translation>Le fichier est endommagé</translation>
    </message>
    <message id="skip.destination_unavailable">
        <source>The file or folder is no longer available</source>
        <translation>Le fichier ou le dossier n’est plus disponible</translation>
    </message>
    <message id="skip.disk_full">
        <source>The disk is full</source>
        <translation>Le disque est plein</translation>
    </message>
    <message id="skip.drm_protected">
        <source>The media is copy-protected</source>
        <translation>Le média est protégé contre la copie</translation>
    </message>
    <message id="skip.encrypted_pdf">
        <source>The PDF is password-protected</source>
        <translation>Le PDF est protégé par un mot de passe</translation>
    </message>
    <message id="skip.file_busy">
        <source>The file is in use</source>
        <translation>Le fichier est en cours d’utilisation</translation>
    </message>
    <message id="skip.io_failure">
        <source>Couldn’t read or write the file</source>
        <translation>Impossible de lire ou d’écrire le fichier</translation>
    </message>
    <message id="skip.no_audio_track">
        <source>No audio track</source>
        <translation>Aucune piste audio</translation>
    </message>
    <message id="skip.no_video_track">
        <source>No video track</source>
        <translation>Aucune piste vidéo</translation>
    </message>
    <message id="skip.not_this_preset %@">
        <source>This preset doesn’t take %@ files</source>
        <translation>Ce préréglage n’accepte pas les fichiers %@</translation>
    </message>
    <message id="skip.original_not_replaced">
        <source>Converted, but the original couldn’t be replaced</source>
        <translation>Converti, mais l’original n’a pas pu être remplacé</translation>
    </message>
    <message id="skip.pdf_attachments">
        <source>The PDF has attached files that would be lost</source>
        <translation>Le PDF contient des pièces jointes qui seraient perdues</translation>
    </message>
    <message id="skip.permission_denied">
        <source>Permission denied</source>
        <translation>Autorisation refusée</translation>
    </message>
    <message id="skip.remux_not_possible">
        <source>The streams couldn’t be copied as they are</source>
        <translation>Les flux n’ont pas pu être copiés tels quels</translation>
    </message>
    <message id="skip.signed_pdf">
        <source>The PDF is signed; converting it would break the signature</source>
        <translation>Le PDF est signé ; le convertir invaliderait la signature</translation>
    </message>
    <message id="skip.single_frame_only %lld">
        <source>Only %lld frames, nothing to animate</source>
        <translation>Seulement %lld images, rien à animer</translation>
    </message>
    <message id="skip.target_unreachable">
        <source>Couldn’t get under the target size</source>
        <translation>Impossible de descendre sous la taille cible</translation>
    </message>
    <message id="skip.timed_out">
        <source>Took too long and was stopped</source>
        <translation>A pris trop de temps et a été arrêté</translation>
    </message>
    <message id="skip.too_large %@">
        <source>Too large (%@)</source>
        <translation>Trop volumineux (%@)</translation>
    </message>
    <message id="skip.tracks_dropped %@">
        <source>%@ not carried over</source>
        <translation>%@ non conservés</translation>
    </message>
    <message id="skip.unsupported %@">
        <source>%@ files aren’t supported</source>
        <translation>Les fichiers %@ ne sont pas pris en charge</translation>
    </message>
</context>
</TS>
