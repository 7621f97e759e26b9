<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name></name>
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
