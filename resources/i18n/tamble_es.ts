<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name></name>
    <message id="common.about %@"><source>About %@</source><translation>Aprox. %@</translation></message>
    <message id="editor.output.edited_name %@"><source>%@ (edited)</source><translation>%@ (editado)</translation></message>
    <message id="main.group.audio"><source>Audio</source><translation>Audio</translation></message>
    <message id="main.group.images"><source>Images</source><translation>Imágenes</translation></message>
    <message id="main.group.pdfs"><source>PDFs</source><translation>PDF</translation></message>
    <message id="main.group.videos"><source>Videos</source><translation>Vídeos</translation></message>
    <message id="main.target.format_and_preset %@ %@"><source>%@ · %@</source><translation>%@ · %@</translation></message>
    <message id="main.target.keep_source"><source>Same format</source><translation>Mismo formato</translation></message>
    <message id="note.gif_shortened %lld"><source>GIF shortened to the first %lld s</source><translation>GIF recortado a los primeros %lld s</translation></message>
    <message id="pdf.profile.archive"><source>Archive</source><translation>Archivo</translation></message>
    <message id="pdf.profile.email"><source>Email</source><translation>Correo</translation></message>
    <message id="pdf.profile.print"><source>Print</source><translation>Impresión</translation></message>
    <message id="pdf.profile.screen"><source>Screen</source><translation>Pantalla</translation></message>
    <message id="preset.audio_share.blurb"><source>Audio as M4A at 192 kbps.</source><translation>Audio como M4A a 192 kbps.</translation></message>
    <message id="preset.audio_share.name"><source>Share Audio</source><translation>Compartir audio</translation></message>
    <message id="preset.copy_suffix %@"><source>%@ copy</source><translation>%@ (copia)</translation></message>
    <message id="preset.editor.pages_as %@"><source>Pages as %@</source><translation>Páginas como %@</translation></message>
    <message id="preset.email.blurb"><source>JPEG under 18 MB with location removed, in sRGB.</source><translation>JPEG de menos de 18 MB, sin ubicación, en sRGB.</translation></message>
    <message id="preset.email.name"><source>Email Photos</source><translation>Fotos por correo</translation></message>
    <message id="preset.extract_audio.blurb"><source>The sound of a video as M4A at 256 kbps.</source><translation>El sonido de un vídeo como M4A a 256 kbps.</translation></message>
    <message id="preset.extract_audio.name"><source>Extract Audio</source><translation>Extraer audio</translation></message>
    <message id="preset.heic_to_jpeg.blurb"><source>HEIC and HEIF photos as JPEG beside the originals.</source><translation>Fotos HEIC y HEIF como JPEG junto a los originales.</translation></message>
    <message id="preset.heic_to_jpeg.name"><source>HEIC to JPEG</source><translation>HEIC a JPEG</translation></message>
    <message id="preset.images_to_pdf.blurb"><source>Images and PDFs combined into one PDF, in the order given.</source><translation>Imágenes y PDF combinados en un solo PDF, en el orden dado.</translation></message>
    <message id="preset.images_to_pdf.name"><source>Combine into PDF</source><translation>Combinar en un PDF</translation></message>
    <message id="preset.raw_to_jpeg.blurb"><source>Camera raw files as JPEG, long edge 3000, in sRGB.</source><translation>Archivos RAW de cámara como JPEG, lado largo 3000, en sRGB.</translation></message>
    <message id="preset.raw_to_jpeg.name"><source>RAW to JPEG</source><translation>RAW a JPEG</translation></message>
    <message id="preset.remux.blurb"><source>Repackages video as MP4, keeping the streams where it can.</source><translation>Reempaqueta el vídeo en MP4 conservando las pistas cuando es posible.</translation></message>
    <message id="preset.remux.name"><source>Remux to MP4</source><translation>Reempaquetar en MP4</translation></message>
    <message id="preset.screenshot.blurb"><source>Half-size JPEG with all metadata removed.</source><translation>JPEG a la mitad de tamaño, sin metadatos.</translation></message>
    <message id="preset.screenshot.name"><source>Screenshots</source><translation>Capturas de pantalla</translation></message>
    <message id="preset.shrink_pdf.blurb"><source>Recompresses the images inside PDFs at 144 dpi for sharing.</source><translation>Recomprime las imágenes de los PDF a 144 ppp para compartir.</translation></message>
    <message id="preset.shrink_pdf.name"><source>Shrink PDF</source><translation>Reducir PDF</translation></message>
    <message id="preset.to_png.blurb"><source>Lossless PNG copies beside the originals.</source><translation>Copias PNG sin pérdida junto a los originales.</translation></message>
    <message id="preset.to_png.name"><source>To PNG</source><translation>A PNG</translation></message>
    <message id="preset.video_gif.blurb"><source>The first 10 seconds as a 480-pixel GIF at 10 frames per second.</source><translation>Los primeros 10 segundos como GIF de 480 píxeles a 10 fotogramas por segundo.</translation></message>
    <message id="preset.video_gif.name"><source>Video to GIF</source><translation>Vídeo a GIF</translation></message>
    <message id="preset.video_send.blurb"><source>H.264 MP4 under 14 MB, up to 1280 pixels and 30 fps.</source><translation>MP4 H.264 de menos de 14 MB, hasta 1280 píxeles y 30 fps.</translation></message>
    <message id="preset.video_send.name"><source>Send Video</source><translation>Enviar vídeo</translation></message>
    <message id="preset.video_web.blurb"><source>H.264 MP4 up to 1920 pixels with all metadata removed.</source><translation>MP4 H.264 de hasta 1920 píxeles, sin metadatos.</translation></message>
    <message id="preset.video_web.name"><source>Web Video</source><translation>Vídeo web</translation></message>
    <message id="preset.web_image.blurb"><source>JPEG at quality 80, long edge 1920, all metadata removed.</source><translation>JPEG con calidad 80, lado largo 1920 y sin metadatos.</translation></message>
    <message id="preset.web_image.name"><source>Web Image</source><translation>Imagen web</translation></message>
    <message id="settings.presets.default_audio"><source>Default for audio</source><translation>Predeterminado para audio</translation></message>
    <message id="settings.presets.default_image"><source>Default for images</source><translation>Predeterminado para imágenes</translation></message>
    <message id="settings.presets.default_pdf"><source>Default for PDFs</source><translation>Predeterminado para PDF</translation></message>
    <message id="settings.presets.default_video"><source>Default for videos</source><translation>Predeterminado para vídeos</translation></message>
    <message id="skip.already_converted"><source>Already converted with this preset</source><translation>Ya convertido con este ajuste</translation></message>
    <message id="skip.already_small_enough"><source>Already as small as it gets</source><translation>Ya es lo más pequeño posible</translation></message>
    <message id="skip.cancelled"><source>Cancelled</source><translation>Cancelado</translation></message>
    <message id="skip.clip_too_long %lld"><source>Too long for a GIF (over %lld s)</source><translation>Demasiado largo para un GIF (más de %lld s)</translation></message>
    <message id="skip.corrupt_source"><source>The file is damaged</source><translation>El archivo está dañado</translation></message>
    <message id="skip.destination_unavailable"><source>The file or folder is no longer available</source><translation>El archivo o la carpeta ya no está disponible</translation></message>
    <message id="skip.disk_full"><source>The disk is full</source><translation>El disco está lleno</translation></message>
    <message id="skip.drm_protected"><source>The media is copy-protected</source><translation>El contenido está protegido contra copia</translation></message>
    <message id="skip.encrypted_pdf"><source>The PDF is password-protected</source><translation>El PDF está protegido con contraseña</translation></message>
    <message id="skip.file_busy"><source>The file is in use</source><translation>El archivo está en uso</translation></message>
    <message id="skip.io_failure"><source>Couldn’t read or write the file</source><translation>No se pudo leer ni escribir el archivo</translation></message>
    <message id="skip.no_audio_track"><source>No audio track</source><translation>No hay pista de audio</translation></message>
    <message id="skip.no_video_track"><source>No video track</source><translation>No hay pista de vídeo</translation></message>
    <message id="skip.not_this_preset %@"><source>This preset doesn’t take %@ files</source><translation>Este ajuste no admite archivos %@</translation></message>
    <message id="skip.original_not_replaced"><source>Converted, but the original couldn’t be replaced</source><translation>Convertido, pero no se pudo reemplazar el original</translation></message>
    <message id="skip.pdf_attachments"><source>The PDF has attached files that would be lost</source><translation>El PDF tiene archivos adjuntos que se perderían</translation></message>
    <message id="skip.permission_denied"><source>Permission denied</source><translation>Permiso denegado</translation></message>
    <message id="skip.remux_not_possible"><source>The streams couldn’t be copied as they are</source><translation>No se pudieron copiar las pistas tal cual</translation></message>
    <message id="skip.signed_pdf"><source>The PDF is signed; converting it would break the signature</source><translation>El PDF está firmado; convertirlo invalidaría la firma</translation></message>
    <message id="skip.single_frame_only %lld"><source>Only %lld frames, nothing to animate</source><translation>Solo %lld fotogramas, nada que animar</translation></message>
    <message id="skip.target_unreachable"><source>Couldn’t get under the target size</source><translation>No se pudo bajar del tamaño objetivo</translation></message>
    <message id="skip.timed_out"><source>Took too long and was stopped</source><translation>Tardó demasiado y se detuvo</translation></message>
    <message id="skip.too_large %@"><source>Too large (%@)</source><translation>Demasiado grande (%@)</translation></message>
    <message id="skip.tracks_dropped %@"><source>%@ not carried over</source><translation>%@ no se conservaron</translation></message>
    <message id="skip.unsupported %@"><source>%@ files aren’t supported</source><translation>Los archivos %@ no son compatibles</translation></message>
    <message id="summary.source.audio"><source>audio</source><translation>audio</translation></message>
    <message id="summary.source.images"><source>images</source><translation>imágenes</translation></message>
    <message id="summary.source.pdfs"><source>PDFs</source><translation>PDF</translation></message>
    <message id="summary.source.videos"><source>videos</source><translation>vídeos</translation></message>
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
    <message id="note.track.alpha">
        <source>Transparency (alpha channel) is not kept</source>
        <translation>La transparencia (canal alfa) no se conserva</translation>
    </message>
    <message id="note.track.unreadable_sound">
        <source>Unreadable sound tracks are left out</source>
        <translation>Las pistas de sonido ilegibles se omiten</translation>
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
