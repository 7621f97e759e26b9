<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name></name>
    <message id="common.about %@">
        <source>About %@</source>
        <translation>Aprox. %@</translation>
    </message>
    <message id="main.target.format_and_preset %@ %@">
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message id="main.target.keep_source">
        <source>Same format</source>
        <translation>Mismo formato</translation>
    </message>
    <message id="note.gif_shortened %lld">
        <source>GIF shortened to the first %lld s</source>
        <translation>GIF recortado a los primeros %lld s</translation>
    </message>
    <message id="pdf.profile.archive">
        <source>Archive</source>
        <translation>Archivo</translation>
    </message>
    <message id="pdf.profile.email">
        <source>Email</source>
        <translation>Correo</translation>
    </message>
    <message id="pdf.profile.print">
        <source>Print</source>
        <translation>Impresión</translation>
    </message>
    <message id="pdf.profile.screen">
        <source>Screen</source>
        <translation>Pantalla</translation>
    </message>
    <message id="preset.editor.pages_as %@">
        <source>Pages as %@</source>
        <translation>Páginas como %@</translation>
    </message>
    <message id="skip.already_converted">
        <source>Already converted with this preset</source>
        <translation>Ya convertido con este ajuste</translation>
    </message>
    <message id="skip.already_small_enough">
        <source>Already as small as it gets</source>
        <translation>Ya es lo más pequeño posible</translation>
    </message>
    <message id="skip.cancelled">
        <source>Cancelled</source>
        <translation>Cancelado</translation>
    </message>
    <message id="skip.clip_too_long %lld">
        <source>Too long for a GIF (over %lld s)</source>
        <translation>Demasiado largo para un GIF (más de %lld s)</translation>
    </message>
    <message id="skip.corrupt_source">
        <source>The file is damaged</source>
        <translation>El archivo está dañado</translation>
    </message>
    <message id="skip.destination_unavailable">
        <source>The file or folder is no longer available</source>
        <translation>El archivo o la carpeta ya no está disponible</translation>
    </message>
    <message id="skip.disk_full">
        <source>The disk is full</source>
        <translation>El disco está lleno</translation>
    </message>
    <message id="skip.drm_protected">
        <source>The media is copy-protected</source>
        <translation>El contenido está protegido contra copia</translation>
    </message>
    <message id="skip.encrypted_pdf">
        <source>The PDF is password-protected</source>
        <translation>El PDF está protegido con contraseña</translation>
    </message>
    <message id="skip.file_busy">
        <source>The file is in use</source>
        <translation>El archivo está en uso</translation>
    </message>
    <message id="skip.io_failure">
        <source>Couldn’t read or write the file</source>
        <translation>No se pudo leer ni escribir el archivo</translation>
    </message>
    <message id="skip.no_audio_track">
        <source>No audio track</source>
        <translation>No hay pista de audio</translation>
    </message>
    <message id="skip.no_video_track">
        <source>No video track</source>
        <translation>No hay pista de vídeo</translation>
    </message>
    <message id="skip.not_this_preset %@">
        <source>This preset doesn’t take %@ files</source>
        <translation>Este ajuste no admite archivos %@</translation>
    </message>
    <message id="skip.original_not_replaced">
        <source>Converted, but the original couldn’t be replaced</source>
        <translation>Convertido, pero no se pudo reemplazar el original</translation>
    </message>
    <message id="skip.pdf_attachments">
        <source>The PDF has attached files that would be lost</source>
        <translation>El PDF tiene archivos adjuntos que se perderían</translation>
    </message>
    <message id="skip.permission_denied">
        <source>Permission denied</source>
        <translation>Permiso denegado</translation>
    </message>
    <message id="skip.remux_not_possible">
        <source>The streams couldn’t be copied as they are</source>
        <translation>No se pudieron copiar las pistas tal cual</translation>
    </message>
    <message id="skip.signed_pdf">
        <source>The PDF is signed; converting it would break the signature</source>
        <translation>El PDF está firmado; convertirlo invalidaría la firma</translation>
    </message>
    <message id="skip.single_frame_only %lld">
        <source>Only %lld frames, nothing to animate</source>
        <translation>Solo %lld fotogramas, nada que animar</translation>
    </message>
    <message id="skip.target_unreachable">
        <source>Couldn’t get under the target size</source>
        <translation>No se pudo bajar del tamaño objetivo</translation>
    </message>
    <message id="skip.timed_out">
        <source>Took too long and was stopped</source>
        <translation>Tardó demasiado y se detuvo</translation>
    </message>
    <message id="skip.too_large %@">
        <source>Too large (%@)</source>
        <translation>Demasiado grande (%@)</translation>
    </message>
    <message id="skip.tracks_dropped %@">
        <source>%@ not carried over</source>
        <translation>%@ no se conservaron</translation>
    </message>
    <message id="skip.unsupported %@">
        <source>%@ files aren’t supported</source>
        <translation>Los archivos %@ no son compatibles</translation>
    </message>
</context>
</TS>
