# audio data
