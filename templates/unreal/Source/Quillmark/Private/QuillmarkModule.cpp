/*
 * Loads the story graph from Content/Quillmark/story.json when the module starts and, outside
 * shipping builds, opens a live-sync link whose messages replace it. HandleLiveSyncMessage parses
 * each text message and drops anything that is not a JSON object with type "quillmark.story" and a
 * "story" object. For an accepted message it copies the listed audio files, saves the story to
 * story.json, then swaps the in-memory story and broadcasts OnStoryChanged. IsPlainAssetTarget and
 * IsProjectAudioSource decide which audio entries CopyAudio copies; a rejected or failing entry is
 * logged and skipped, and the remaining entries are still tried.
 */
#include "QuillmarkModule.h"

#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "QuillmarkLiveSync.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

DEFINE_LOG_CATEGORY_STATIC(LogQuillmark, Log, All);

namespace
{
	// Only "assets/<file name>" is accepted: a message can never place a file
	// anywhere else in the game project, whatever path it names.
	bool IsPlainAssetTarget(const FString& TargetPath, FString& OutFileName)
	{
		static const FString Prefix = TEXT("assets/");
		if (!TargetPath.StartsWith(Prefix, ESearchCase::CaseSensitive))
		{
			return false;
		}
		// RightChop drops the prefix, so "assets/a.wav" gives "a.wav", while "assets/sub/a.wav"
		// gives "sub/a.wav" and is refused by the loop below because of its '/'.
		OutFileName = TargetPath.RightChop(Prefix.Len());
		// "." and ".." are refused because combining either with the assets folder would name that
		// folder or its parent rather than a file.
		if (OutFileName.IsEmpty() || OutFileName == TEXT(".") || OutFileName == TEXT(".."))
		{
			return false;
		}
		for (const TCHAR Char : OutFileName)
		{
			// Slashes, backslashes, ':' and control characters are refused, so the remainder is a
			// single file name with no folder or drive part.
			if (Char == TEXT('/') || Char == TEXT('\\') || Char == TEXT(':') || Char < 0x20)
			{
				return false;
			}
		}
		return true;
	}

	// The source must be an audio file in the "assets" folder of a Quillmark
	// project (the folder beside its project.json), named by a full path
	// without "..": a message can never make the game read anything else.
	bool IsProjectAudioSource(const FString& SourcePath)
	{
		// Backslashes become slashes first, so the "/../" and "/assets/" checks below see one
		// separator form on every platform.
		FString Path = SourcePath.Replace(TEXT("\\"), TEXT("/"));
		// For example, "/p/assets/../x.wav" and a relative "assets/x.wav" are refused here, before
		// any disk access.
		if (Path.IsEmpty() || FPaths::IsRelative(Path) || Path.Contains(TEXT("/../")) || Path.EndsWith(TEXT("/..")) ||
			Path.Contains(TEXT("/./")))
		{
			return false;
		}
		const FString Extension = FPaths::GetExtension(Path).ToLower();
		if (Extension != TEXT("wav") && Extension != TEXT("mp3") && Extension != TEXT("ogg"))
		{
			return false;
		}
		// Searching from the end takes the last "/assets/". For "/p/assets/sfx/a.wav" the project
		// folder is "/p", so a file in a subfolder of assets is accepted.
		const int32 AssetsAt = Path.Find(TEXT("/assets/"), ESearchCase::CaseSensitive, ESearchDir::FromEnd);
		if (AssetsAt == INDEX_NONE)
		{
			return false;
		}
		const FString ProjectFolder = Path.Left(AssetsAt);
		// Both the project.json beside the assets folder and the source file itself must exist on
		// disk.
		return FPaths::FileExists(FPaths::Combine(ProjectFolder, TEXT("project.json"))) && FPaths::FileExists(Path);
	}

	void CopyAudio(const TArray<TSharedPtr<FJsonValue>>& Assets, const FString& AssetsFolder)
	{
		IPlatformFile& Files = FPlatformFileManager::Get().GetPlatformFile();
		Files.CreateDirectoryTree(*AssetsFolder);
		for (const TSharedPtr<FJsonValue>& Value : Assets)
		{
			const TSharedPtr<FJsonObject>* Asset = nullptr;
			// Entries that are not objects are skipped silently; the object entries refused below
			// are logged.
			if (!Value.IsValid() || !Value->TryGetObject(Asset))
			{
				continue;
			}
			FString SourcePath;
			FString TargetPath;
			FString FileName;
			if (!(*Asset)->TryGetStringField(TEXT("sourcePath"), SourcePath) ||
				!(*Asset)->TryGetStringField(TEXT("targetPath"), TargetPath) ||
				!IsPlainAssetTarget(TargetPath, FileName) || !IsProjectAudioSource(SourcePath))
			{
				UE_LOG(LogQuillmark, Warning, TEXT("Skipped a live-sync audio file with target '%s'"), *TargetPath);
				continue;
			}
			// FileName has passed IsPlainAssetTarget, so Destination always lies directly inside
			// AssetsFolder.
			const FString Destination = FPaths::Combine(AssetsFolder, FileName);
			if (!Files.CopyFile(*Destination, *SourcePath))
			{
				UE_LOG(LogQuillmark, Warning, TEXT("Could not copy '%s' to '%s'"), *SourcePath, *Destination);
			}
		}
	}
}

FString FQuillmarkModule::StoryFolder()
{
	return FPaths::Combine(FPaths::ProjectContentDir(), TEXT("Quillmark"));
}

void FQuillmarkModule::StartupModule()
{
	LoadStoryFile();
#if WITH_EDITOR || !UE_BUILD_SHIPPING
	// Live sync is a writing tool: a shipped game never listens for stories
	// or copies files on a local process's word.
	LiveSync = MakeUnique<FQuillmarkLiveSync>([this](const FString& Text) { HandleLiveSyncMessage(Text); });
#endif
}

void FQuillmarkModule::ShutdownModule()
{
	// LiveSync goes first: its destructor removes the ticker and clears the socket callbacks, so
	// no message can reach HandleLiveSyncMessage once Story has been reset.
	LiveSync.Reset();
	Story.Reset();
}

bool FQuillmarkModule::LoadStoryFile()
{
	FString Text;
	const FString Path = FPaths::Combine(StoryFolder(), TEXT("story.json"));
	if (!FFileHelper::LoadFileToString(Text, *Path))
	{
		UE_LOG(LogQuillmark, Warning, TEXT("No story at %s"), *Path);
		return false;
	}
	TSharedPtr<FJsonObject> Parsed;
	const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Text);
	// On a read or parse failure Story keeps its previous value, which is null on first start.
	if (!FJsonSerializer::Deserialize(Reader, Parsed) || !Parsed.IsValid())
	{
		UE_LOG(LogQuillmark, Error, TEXT("story.json is not a JSON object: %s"), *Path);
		return false;
	}
	Story = Parsed;
	return true;
}

void FQuillmarkModule::HandleLiveSyncMessage(const FString& Text)
{
	TSharedPtr<FJsonObject> Message;
	const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Text);
	if (!FJsonSerializer::Deserialize(Reader, Message) || !Message.IsValid())
	{
		// Malformed messages and other message types are dropped without a log, and the current
		// story stays.
		return;
	}
	FString Type;
	if (!Message->TryGetStringField(TEXT("type"), Type) || Type != TEXT("quillmark.story"))
	{
		return;
	}
	const TSharedPtr<FJsonObject>* NewStory = nullptr;
	if (!Message->TryGetObjectField(TEXT("story"), NewStory))
	{
		return;
	}

	// audioAssets is optional. Files are copied before the story is saved and applied, so
	// listeners get the new story with its audio already in place.
	const TArray<TSharedPtr<FJsonValue>>* Assets = nullptr;
	if (Message->TryGetArrayField(TEXT("audioAssets"), Assets))
	{
		CopyAudio(*Assets, FPaths::Combine(StoryFolder(), TEXT("assets")));
	}

	// Saved as well, so the next start of the game plays the latest story.
	FString StoryText;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&StoryText);
	// If serialization fails, nothing is written to disk, but the story is still applied in memory
	// below.
	if (FJsonSerializer::Serialize(NewStory->ToSharedRef(), Writer))
	{
		FFileHelper::SaveStringToFile(StoryText, *FPaths::Combine(StoryFolder(), TEXT("story.json")),
			FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	}

	// Story is replaced before the broadcast, so a listener that calls GetStory sees the new
	// story.
	Story = *NewStory;
	OnStoryChanged.Broadcast(Story);
}

IMPLEMENT_MODULE(FQuillmarkModule, Quillmark)
